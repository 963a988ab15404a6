#include "patch/key_list_trust.h"

#include "patch/file_stat.h"
#include "patch/install_files.h"
#include "patch/patch_failure.h"
#include "patch/release_signature.h"
#include "support/json.h"

#include <chrono>

namespace quenrith {

namespace {

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ReleaseTrust::State anchorState(const ReleaseTrust::Anchor& anchor)
{
    ReleaseTrust::State state;
    state.version = anchor.version;
    state.roots = anchor.roots;
    return state;
}

} // namespace

ReleaseTrust::ReleaseTrust(Anchor anchor, std::filesystem::path stateFile, Clock now)
    : anchor(std::move(anchor))
    , stateFile(std::move(stateFile))
    , now_(now ? std::move(now) : Clock(systemNow))
{
    this->anchor.roots.check();
}

std::optional<std::string> ReleaseTrust::readState() const
{
    try {
        std::error_code error;
        if (!std::filesystem::exists(stateFile, error)) {
            return std::nullopt;
        }
        return readWholeFile(stateFile).toStdString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// State file: {"keys": "<keys.json as trusted>", "floors": {"game": {"floor": F, "highest": H}}}
ReleaseTrust::State ReleaseTrust::stateFrom(const std::optional<std::string>& bytes) const
{
    if (!bytes) {
        return anchorState(anchor);
    }
    try {
        const Json json = parseJsonObject(*bytes);
        State state;
        state.list = SignedKeyList::parse(stringAt(json, "keys"));
        state.version = state.list->list.version;
        state.roots = state.list->list.roots;
        for (const auto& [channel, mark] : objectAt(json, "floors").items()) {
            state.floors[channel] = FloorMark{integerAt(mark, "floor"), integerAt(mark, "highest")};
        }
        // A launcher built after the studio moved on starts from its own roots.
        if (state.version < anchor.version) {
            return anchorState(anchor);
        }
        return state;
    } catch (const std::exception&) {
        return anchorState(anchor);
    }
}

void ReleaseTrust::save(const State& state) const
{
    Json json = Json::object();
    json["keys"] = state.list ? state.list->fileText() : std::string();
    Json floors = Json::object();
    for (const auto& [channel, mark] : state.floors) {
        floors[channel] = Json{{"floor", mark.floor}, {"highest", mark.highest}};
    }
    json["floors"] = std::move(floors);
    const std::string text = json.dump();
    std::filesystem::path temporary = stateFile;
    temporary += ".tmp";
    std::error_code ignored;
    std::filesystem::create_directories(stateFile.parent_path(), ignored);
    try {
        writeFileDurably(temporary, QByteArrayView(text));
        install_files::replaceWith(temporary, stateFile);
    } catch (...) {
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

ReleaseTrust::State ReleaseTrust::advanced(State state, const SignedKeyList& next)
{
    if (next.list.version != state.version + 1 || !next.signedBy(state.roots) || !next.signedBy(next.list.roots)) {
        throw PatchException(PatchFailure::unsigned_);
    }
    state.version = next.list.version;
    state.roots = next.list.roots;
    state.list = next;
    return state;
}

ReleaseTrust::State ReleaseTrust::adopted(State state, const SignedKeyList& own)
{
    if (state.list || own.list.version != state.version || !(own.list.roots == state.roots)
        || !own.signedBy(state.roots)) {
        throw PatchException(PatchFailure::unsigned_);
    }
    state.list = own;
    return state;
}

bool ReleaseTrust::allows(
    const State& state, std::string_view channel, QByteArrayView message, QByteArrayView signature) const
{
    if (!state.list) {
        return false;
    }
    const std::int64_t now = now_();
    for (const ListedReleaseKey& key : state.list->list.releaseKeys) {
        if (key.allows(channel, now) && ReleaseSignature::verify(message, signature, QByteArrayView(key.key))) {
            return true;
        }
    }
    return false;
}

std::optional<std::int64_t> ReleaseTrust::lowestSequence(const State& state, const std::string& channel)
{
    if (!state.list) {
        return std::nullopt;
    }
    const auto& floors = state.list->list.sequenceFloor;
    const auto floor = floors.find(channel);
    if (floor == floors.end()) {
        return std::nullopt;
    }
    const auto mark = state.floors.find(channel);
    if (mark != state.floors.end() && mark->second.floor == floor->second) {
        return std::max(floor->second, mark->second.highest);
    }
    return floor->second;
}

ReleaseTrust::State ReleaseTrust::taken(State state, const std::string& channel, std::int64_t sequence)
{
    if (state.list) {
        const auto& floors = state.list->list.sequenceFloor;
        if (const auto floor = floors.find(channel); floor != floors.end()) {
            state.floors[channel] = FloorMark{floor->second, sequence};
        }
    }
    return state;
}

} // namespace quenrith
