/*
 * Walks from the build's root keys through successive key lists to the trusted one, and judges
 * releases by the State that results. advanced() and adopted() each take one list into a State,
 * and stateFrom() replays a saved chain through them. The object itself holds only the anchor, the
 * file path and the clock; a State belongs to the caller, who must pass it to save() for it to
 * last. Loading does not look at expiry, and allows() checks the expiry of keys but not of the
 * list, so requireFresh() has to be asked separately.
 */
#include "patch/key_list_trust.h"

#include "patch/file_stat.h"
#include "patch/install_files.h"
#include "patch/patch_failure.h"
#include "patch/release_signature.h"
#include "support/json.h"

#include <chrono>
#include <set>

namespace quenrith {

namespace {

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ReleaseTrust::State anchorState(const ReleaseTrust::Anchor& anchor)
{
    // The chain and floors stay empty, so list() is null: allows() then accepts nothing and
    // requireFresh() throws until a list is taken.
    ReleaseTrust::State state;
    state.version = anchor.version;
    state.roots = anchor.roots;
    return state;
}

[[noreturn]] void refuse(const std::string& why)
{
    throw PatchException(PatchFailure::unsigned_, 0, why);
}

// list must carry the threshold of previous's signatures and of its own
// roots'. Each signature entry is verified at most once; a list with more
// entries than twice the keys that may sign it is refused unverified, so a
// hostile list can't make the launcher verify without end.
void requireSignatures(const SignedKeyList& list, const RootKeys& previous, const SignedKeyList::Verify& verify)
{
    // A list names its own roots, so their signatures alone would prove nothing; the previous
    // roots vouch for the change, and the new ones show that their keys are in use.
    const RootKeys& own = list.list.roots;
    std::set<std::string> candidates(previous.keys.begin(), previous.keys.end());
    candidates.insert(own.keys.begin(), own.keys.end());
    const std::string name = "key list version " + std::to_string(list.list.version);
    // A key in both root sets is one candidate: previous {A, B, C} and own {B, C, D} make 4
    // candidates and allow at most 8 entries.
    if (list.signatures.size() > 2 * candidates.size()) {
        refuse(name + " carries " + std::to_string(list.signatures.size()) + " signatures for "
            + std::to_string(candidates.size()) + " root keys");
    }
    // Verified once over the union, then counted against each set. In that example, with both
    // thresholds at 2, signatures by B and C satisfy both sets, while A and B give 2 and 1 and are
    // refused.
    const std::set<std::string> signers = list.validSigners(candidates, verify);
    const int byPrevious = countAmong(signers, previous);
    const int byOwn = countAmong(signers, own);
    if (byPrevious < previous.threshold || byOwn < own.threshold) {
        refuse(name + " is signed by " + std::to_string(byPrevious) + " of the " + std::to_string(previous.threshold)
            + " root keys of the list before it and " + std::to_string(byOwn) + " of the "
            + std::to_string(own.threshold) + " of its own that it needs");
    }
}

} // namespace

ReleaseTrust::ReleaseTrust(Anchor anchor, std::filesystem::path stateFile, Clock now)
    : anchor(std::move(anchor))
    , stateFile(std::move(stateFile))
    , _now(now ? std::move(now) : Clock(systemNow))
{
    // The parameter of the same name has been moved from, so this-> is needed to reach the member.
    // Unusable build roots throw DataError here instead of making each later list fail.
    this->anchor.roots.check();
}

std::optional<std::string> ReleaseTrust::readState() const
{
    try {
        std::error_code error;
        // The error_code form returns false instead of throwing, so a path that can't be examined
        // is treated like a missing file.
        if (!std::filesystem::exists(stateFile, error)) {
            return std::nullopt;
        }
        return readWholeFile(stateFile).toStdString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// State file:
//   {"chain": ["<keys.json as taken>", ...], "keys": "<the last of them>",
//    "floors": {"game": {"floor": F, "highest": H}}}
// "keys" alone is what launchers wrote before the chain was kept: it is
// walked like a chain of one, and an older launcher still finds it.
ReleaseTrust::State ReleaseTrust::stateFrom(const std::optional<std::string>& bytes) const
{
    if (!bytes) {
        return anchorState(anchor);
    }
    try {
        const Json json = parseJsonObject(*bytes);
        std::vector<std::string> lists;
        if (json.contains("chain")) {
            for (const Json& text : arrayAt(json, "chain")) {
                lists.push_back(asString(text));
            }
        } else {
            lists.push_back(stringAt(json, "keys"));
        }
        // The file is only as good as its signatures: every list is checked
        // again from the build's roots, as if it were served.
        State state = anchorState(anchor);
        // With an anchor at version 5, a saved chain of 3, 4, 5, 6 skips 3 and 4, adopts 5 and
        // advances to 6; a chain starting at 6 advances at once. A gap such as 5, 7 throws, and
        // the catch below gives up the whole chain for the anchor.
        for (const std::string& text : lists) {
            const SignedKeyList list = SignedKeyList::parse(text);
            if (list.list.version < anchor.version) {
                continue; // before the build's roots: a launcher built later starts above it
            }
            // Adoption is possible only while nothing has been taken; a second copy of the
            // anchor's version goes to advanced() and is refused there.
            state = state.chain.empty() && list.list.version == state.version ? adopted(std::move(state), list)
                                                                              : advanced(std::move(state), list);
        }
        // A mark read here has effect only while its floor equals the trusted list's floor;
        // lowestSequence() makes that comparison.
        if (json.contains("floors")) {
            for (const auto& [channel, mark] : objectAt(json, "floors").items()) {
                state.floors[channel] = FloorMark{integerAt(mark, "floor"), integerAt(mark, "highest")};
            }
        }
        return state;
    } catch (const std::exception&) {
        return anchorState(anchor);
    }
}

void ReleaseTrust::save(const State& state) const
{
    Json json = Json::object();
    Json chain = Json::array();
    for (const SignedKeyList& list : state.chain) {
        chain.push_back(list.fileText());
    }
    json["chain"] = std::move(chain);
    // stateFrom() reads "keys" only when "chain" is absent, so this copy plays no part in reading
    // back a file written here.
    json["keys"] = state.list() ? state.list()->fileText() : std::string();
    Json floors = Json::object();
    for (const auto& [channel, mark] : state.floors) {
        floors[channel] = Json{{"floor", mark.floor}, {"highest", mark.highest}};
    }
    json["floors"] = std::move(floors);
    const std::string text = json.dump();
    // Put in the same folder as the target, so that the rename does not have to cross file
    // systems.
    std::filesystem::path temporary = stateFile;
    temporary += ".tmp";
    std::error_code ignored;
    std::filesystem::create_directories(stateFile.parent_path(), ignored);
    try {
        writeFileDurably(temporary, QByteArrayView(text));
        install_files::replaceWith(temporary, stateFile);
    } catch (...) {
        // The error_code form keeps a failed clean-up from replacing the exception that is
        // rethrown.
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

ReleaseTrust::State ReleaseTrust::advanced(State state, const SignedKeyList& next, const SignedKeyList::Verify& verify)
{
    if (next.list.version != state.version + 1) {
        refuse("key list version " + std::to_string(next.list.version) + " does not follow version "
            + std::to_string(state.version));
    }
    // Must run before state.roots is overwritten, because the roots of the version before are the
    // ones that vouch for next. The floor marks are carried over as they are.
    requireSignatures(next, state.roots, verify);
    state.version = next.list.version;
    state.roots = next.list.roots;
    state.chain.push_back(next);
    return state;
}

ReleaseTrust::State ReleaseTrust::adopted(State state, const SignedKeyList& own, const SignedKeyList::Verify& verify)
{
    if (!state.chain.empty() || own.list.version != state.version) {
        refuse("key list version " + std::to_string(own.list.version) + " is not the build's own version "
            + std::to_string(state.version));
    }
    // The keys are compared in order, so a list naming {B, A} is refused by a build that holds {A,
    // B}. Version and roots need no update afterwards, as both already match.
    if (!(own.list.roots == state.roots)) {
        refuse("key list version " + std::to_string(own.list.version) + " names other root keys than the build's");
    }
    requireSignatures(own, state.roots, verify);
    state.chain.push_back(own);
    return state;
}

void ReleaseTrust::requireFresh(const State& state) const
{
    const SignedKeyList* list = state.list();
    if (list == nullptr) {
        throw PatchException(PatchFailure::keysUnconfirmed, 0, "no key list is trusted");
    }
    const std::string name = "key list version " + std::to_string(list->list.version);
    // Tested ahead of freshness because the message for an expired list dereferences expires.
    if (!list->list.expires) {
        throw PatchException(PatchFailure::keysUnconfirmed, 0, name + " names no expiry");
    }
    // Read once, so the message quotes the very time the list was judged at.
    const std::int64_t now = _now();
    if (!list->list.isFreshAt(now)) {
        throw PatchException(PatchFailure::keysUnconfirmed, 0,
            name + " expired at " + std::to_string(*list->list.expires) + " (Unix seconds; now " + std::to_string(now)
                + ")");
    }
}

bool ReleaseTrust::allows(
    const State& state, std::string_view channel, QByteArrayView message, QByteArrayView signature) const
{
    if (state.list() == nullptr) {
        return false;
    }
    const std::int64_t now = _now();
    // The caller gives no hint of which key signed, so each key allowed for the channel is tried
    // until one verifies. All are judged at the same reading of the clock.
    for (const ListedReleaseKey& key : state.list()->list.releaseKeys) {
        if (key.allows(channel, now) && ReleaseSignature::verify(message, signature, QByteArrayView(key.key))) {
            return true;
        }
    }
    return false;
}

namespace {

std::optional<std::int64_t> floorOf(const ReleaseTrust::State& state, const std::string& channel)
{
    if (state.list() == nullptr) {
        return std::nullopt;
    }
    const auto& floors = state.list()->list.sequenceFloor;
    const auto floor = floors.find(channel);
    return floor == floors.end() ? std::nullopt : std::optional(floor->second);
}

} // namespace

std::optional<std::int64_t> ReleaseTrust::lowestSequence(const State& state, const std::string& channel)
{
    const std::optional<std::int64_t> floor = floorOf(state, channel);
    if (!floor) {
        return std::nullopt;
    }
    const auto mark = state.floors.find(channel);
    // With floor 1000 and a mark of {1000, 1042} the result is 1042. Once a list changes the floor
    // to 1100, or down to 500, the mark no longer matches and the new floor alone counts.
    if (mark != state.floors.end() && mark->second.floor == *floor) {
        return std::max(*floor, mark->second.highest);
    }
    return floor;
}

bool ReleaseTrust::installedSequenceHolds(
    const State& state, const std::string& channel, const std::optional<KeyListMark>& acceptedUnder)
{
    const std::optional<std::int64_t> floor = floorOf(state, channel);
    // With a floor of 1000 in the list, a release accepted under 1000 still bounds the next one;
    // one accepted under 900, or under no floor, does not. List versions are not compared.
    return !floor || (acceptedUnder && acceptedUnder->sequenceFloor == floor);
}

ReleaseTrust::State ReleaseTrust::taken(State state, const std::string& channel, std::int64_t sequence)
{
    // Ties the sequence to the floor in force, replacing the channel's earlier mark. Without a
    // floor the state comes back unchanged. Nothing is written to disk until save() is called.
    if (const std::optional<std::int64_t> floor = floorOf(state, channel)) {
        state.floors[channel] = FloorMark{*floor, sequence};
    }
    return state;
}

} // namespace quenrith
