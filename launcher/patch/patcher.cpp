#include "patch/patcher.h"

#include "patch/disk_space.h"
#include "patch/manifest_reader.h"
#include "patch/release_signature.h"
#include "platform/win_path.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"

#include <QDebug>

#include <algorithm>

namespace quenrith {

namespace {

Patcher::SignatureCheck orReleaseKey(Patcher::SignatureCheck check)
{
    if (check) {
        return check;
    }
    return [](QByteArray message, QString signature) { return ReleaseSignature::verify(message, signature.toUtf8()); };
}

// The version as it is named on the server: text as it stands, any other
// JSON value in its JSON form (the number 7 gives "7").
std::string versionText(const Json& version)
{
    return version.is_string() ? version.get<std::string>() : version.dump();
}

// Caps of the replies read whole. They arrive before anything is verified,
// so a hostile server must not be able to fill the memory with them.
constexpr qint64 latestLimit = 64 << 10;
constexpr qint64 manifestLimit = 64 << 20;
constexpr qint64 signatureLimit = 4 << 10;
constexpr qint64 keyListLimit = 1 << 20;

SignedKeyList keyListOf(const QString& name, const QByteArray& bytes)
{
    try {
        return SignedKeyList::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
        throw PatchException(PatchFailure::unsigned_, 0, name.toStdString() + " is not a key list: " + e.what());
    }
}

std::shared_ptr<Completion> completed()
{
    auto completion = std::make_shared<Completion>();
    completion->complete();
    return completion;
}

} // namespace

Patcher::Patcher(QUrl base, HttpClient* client, std::filesystem::path folder, TokenSource token, Options options)
    : ownClient_(client == nullptr ? std::make_unique<HttpClient>() : nullptr)
    , base(std::move(base))
    , ownsClient(client == nullptr)
    , client(client == nullptr ? ownClient_.get() : client)
    , folder(std::move(folder))
    , token(std::move(token))
    , channel(std::move(options.channel))
    , platform(std::move(options.platform))
    , checkSignature(orReleaseKey(std::move(options.checkSignature)))
    , trust(std::move(options.trust))
    , timeout(options.timeout)
    , downloadsAtOnce(options.downloadsAtOnce)
    , freeSpace(options.freeSpace ? std::move(options.freeSpace)
                                  : FreeSpace([](std::filesystem::path path) { return freeSpaceOf(path); }))
    , lockTail(completed())
{
}

Patcher::Patcher(QUrl base, HttpClient* client, std::filesystem::path folder, TokenSource token)
    : Patcher(std::move(base), client, std::move(folder), std::move(token), Options{})
{
}

Patcher::~Patcher() = default;

void Patcher::close()
{
    life_.end();
    if (ownsClient) {
        client->close();
    }
}

void Patcher::stopIfClosed(const Lifetime::Watch& life)
{
    if (life.ended()) {
        throw PatchException(PatchFailure::unavailable);
    }
}

QUrl Patcher::_url(const QString& path) const
{
    return base.resolved(QUrl(path));
}

QCoro::Task<HttpHeaders> Patcher::_headers()
{
    const QString bearer = co_await token();
    co_return HttpHeaders{{QByteArray("Authorization"), "Bearer " + bearer.toUtf8()}};
}

QCoro::Task<Json> Patcher::_getJson()
{
    const Lifetime::Watch life = life_.watch();
    HttpHeaders headers = co_await _headers();
    stopIfClosed(life);
    std::optional<HttpResponse> response;
    try {
        const QUrl address = _url(QStringLiteral("latest.json"));
        const RequestLimits limits{.inactivity = timeout, .maxBodyBytes = latestLimit};
        response = co_await client->get(address, std::move(headers), limits);
    } catch (const NetworkError&) {
        throw PatchException(PatchFailure::unavailable);
    }
    if (response->status == 401) {
        throw PatchException(PatchFailure::unauthorised);
    }
    if (response->status != 200) {
        throw PatchException(PatchFailure::unavailable);
    }
    QByteArray body = std::move(response->body);
    co_return co_await _decodeInBackground(std::move(body));
}

QCoro::Task<QByteArray> Patcher::_getBytes(QString path, qint64 maxBytes, std::optional<PatchFailure> missing)
{
    const Lifetime::Watch life = life_.watch();
    HttpHeaders headers = co_await _headers();
    stopIfClosed(life);
    std::optional<HttpResponse> response;
    // Each failure says which file and why, for an engineer's --verbose.
    try {
        const QUrl address = _url(path);
        const RequestLimits limits{.inactivity = timeout, .maxBodyBytes = maxBytes};
        response = co_await client->get(address, std::move(headers), limits);
    } catch (const NetworkError& e) {
        throw PatchException(PatchFailure::unavailable, 0, path.toStdString() + ": " + e.what());
    }
    const std::string status = path.toStdString() + " answered status " + std::to_string(response->status);
    if (missing && response->status == 404) {
        throw PatchException(*missing, 0, status);
    }
    if (response->status == 401) {
        throw PatchException(PatchFailure::unauthorised, 0, status);
    }
    if (response->status != 200) {
        throw PatchException(PatchFailure::unavailable, 0, status);
    }
    co_return std::move(response->body);
}

QCoro::Task<Manifest> Patcher::_readManifestInBackground(QByteArray bytes)
{
    auto job = [bytes = std::move(bytes)] {
        return readManifest(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<Json> Patcher::_decodeInBackground(QByteArray bytes)
{
    // Jobs are named before they are awaited: GCC 12 destroys a lambda
    // temporary of a co_await expression twice.
    auto job = [bytes = std::move(bytes)] { return parseJsonObject(bytes.toStdString()); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<Patcher::SignedRelease> Patcher::_signedRelease(Json version)
{
    const Lifetime::Watch life = life_.watch();
    // The version names one file: the characters that would end the path
    // segment or the path ("/", "\\", "?", "#", "%" and the like) are
    // encoded, so that an unsigned "latest.json" cannot point the request
    // anywhere else; characters a path segment may hold ("1.2.3+b") stay.
    const QString name = QStringLiteral("manifests/")
        + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(versionText(version)), "!$&'()*+,;=:@"))
        + ".json";
    QByteArray manifestBytes = co_await _getBytes(name, manifestLimit);
    stopIfClosed(life);
    const QString signatureName = name + ".sig";
    const QByteArray signatureBytes = co_await _getBytes(signatureName, signatureLimit, PatchFailure::unsigned_);
    stopIfClosed(life);
    std::optional<ReleaseTrust::State> keys;
    std::optional<InstallIndex> installed;
    if (trust) {
        installed = co_await _readIndex();
        stopIfClosed(life);
        keys = co_await _trustedKeys(installed->keyList());
        stopIfClosed(life);
        if (!trust->allows(*keys, channel.toStdString(), manifestBytes, signatureBytes)) {
            throw PatchException(PatchFailure::unsigned_, 0,
                "no release key of key list version " + std::to_string(keys->version) + " allowed for the "
                    + channel.toStdString() + " channel signed " + name.toStdString());
        }
    } else if (!checkSignature(manifestBytes, QString::fromUtf8(signatureBytes))) {
        throw PatchException(PatchFailure::unsigned_);
    }
    Manifest manifest = co_await _readManifestInBackground(std::move(manifestBytes));
    stopIfClosed(life);
    const bool channelMatches
        = manifest.channel ? *manifest.channel == channel.toStdString() : channel == QStringLiteral("game");
    const bool platformMatches = !manifest.platform || *manifest.platform == platform.toStdString();
    const bool versionMatches = version.is_string() && version.get<std::string>() == manifest.version;
    if (!channelMatches || !platformMatches || !versionMatches) {
        throw PatchException(PatchFailure::unsigned_);
    }
    co_return SignedRelease{std::move(manifest), std::move(keys), std::move(installed)};
}

QCoro::Task<Manifest> Patcher::latest()
{
    const Lifetime::Watch life = life_.watch();
    const Json latestJson = co_await _getJson();
    stopIfClosed(life);
    SignedRelease release = co_await _signedRelease(memberAt(latestJson, "version"));
    stopIfClosed(life);
    Manifest manifest = std::move(release.manifest);
    const std::optional<ReleaseTrust::State>& keys = release.keys;
    std::optional<InstallIndex>& installed = release.installed;
    // A release older than the installed one is refused: "latest.json" is
    // not signed, so a hostile server or a stale mirror could otherwise hold
    // the folder on an older signed release. A key list's floor set after
    // the installed release was accepted takes the index's place, so that a
    // leaked key's fast-forward can be undone; otherwise both hold.
    const std::string channelName = channel.toStdString();
    const std::optional<std::int64_t> lowest = keys ? ReleaseTrust::lowestSequence(*keys, channelName) : std::nullopt;
    if (lowest && (!manifest.sequence || *manifest.sequence < *lowest)) {
        throw PatchException(PatchFailure::unsigned_, 0,
            "release " + manifest.version + " is below the sequence floor " + std::to_string(*lowest));
    }
    if (manifest.sequence) {
        if (!installed) {
            installed = co_await _readIndex();
            stopIfClosed(life);
        }
        const bool installedHolds
            = !keys || ReleaseTrust::installedSequenceHolds(*keys, channelName, installed->keyList());
        if (installedHolds && installed->sequence() && *manifest.sequence < *installed->sequence()) {
            throw PatchException(PatchFailure::olderRelease, 0,
                "release " + manifest.version + " has sequence " + std::to_string(*manifest.sequence)
                    + ", below the installed release's " + std::to_string(*installed->sequence()));
        }
    }
    if (keys) {
        if (lowest) {
            ReleaseTrust::State after = ReleaseTrust::taken(*keys, channelName, *manifest.sequence);
            co_await _keepTrust(std::move(after));
            stopIfClosed(life);
        }
        const auto& floors = keys->list()->list.sequenceFloor;
        const auto floor = floors.find(channelName);
        manifest.keyList
            = KeyListMark{keys->version, floor == floors.end() ? std::nullopt : std::optional(floor->second)};
    }
    co_return manifest;
}

QCoro::Task<std::string> Patcher::latestVersion()
{
    const Lifetime::Watch life = life_.watch();
    const Json latestJson = co_await _getJson();
    stopIfClosed(life);
    co_return versionText(memberAt(latestJson, "version"));
}

QCoro::Task<Manifest> Patcher::installed()
{
    const Lifetime::Watch life = life_.watch();
    const InstallIndex index = co_await _readIndex();
    stopIfClosed(life);
    if (!index.version()) {
        throw PatchException(PatchFailure::olderRelease);
    }
    SignedRelease release = co_await _signedRelease(Json(*index.version()));
    stopIfClosed(life);
    co_return std::move(release.manifest);
}

QCoro::Task<ReleaseTrust::State> Patcher::_trustedKeys(std::optional<KeyListMark> installedUnder)
{
    const Lifetime::Watch life = life_.watch();
    auto read = [trust = trust] { return trust->readState(); };
    const std::optional<std::string> stored = co_await runInBackground(std::move(read));
    stopIfClosed(life);
    ReleaseTrust::State state = trust->stateFrom(stored);
    const QString servedName = QStringLiteral("keys.json");
    const QByteArray servedBytes = co_await _getBytes(servedName, keyListLimit, PatchFailure::unsigned_);
    stopIfClosed(life);
    const SignedKeyList served = keyListOf(servedName, servedBytes);
    // An older list than one taken before, or than the one the installed
    // release came with, is what a mirror withholding newer lists serves:
    // that the state file was lost changes nothing.
    const std::int64_t lowest = std::max(state.version, installedUnder ? installedUnder->version : 0);
    if (served.list.version < lowest) {
        throw PatchException(PatchFailure::unsigned_, 0,
            "the served key list version " + std::to_string(served.list.version) + " is older than version "
                + std::to_string(lowest) + " already trusted");
    }
    if (served.list.version == state.version) {
        if (state.list() == nullptr) {
            state = ReleaseTrust::adopted(std::move(state), served);
            co_await _keepTrust(state);
            stopIfClosed(life);
        }
        trust->requireFresh(state);
        co_return state;
    }
    // Every version in between, each checked by the one before it; nothing
    // is kept unless the whole walk holds.
    while (state.version + 1 < served.list.version) {
        const QString name = QStringLiteral("keys/%1.json").arg(state.version + 1);
        const QByteArray bytes = co_await _getBytes(name, keyListLimit, PatchFailure::unsigned_);
        stopIfClosed(life);
        state = ReleaseTrust::advanced(std::move(state), keyListOf(name, bytes));
    }
    state = ReleaseTrust::advanced(std::move(state), served);
    // Kept even when stale: a newer verified list only raises what an older
    // one served later must beat.
    co_await _keepTrust(state);
    stopIfClosed(life);
    trust->requireFresh(state);
    co_return state;
}

QCoro::Task<void> Patcher::_keepTrust(ReleaseTrust::State state)
{
    auto save = [trust = trust, state = std::move(state)] { trust->save(state); };
    try {
        co_await runInBackground(std::move(save));
    } catch (const FileSystemError& e) {
        // Only the memory of what was trusted: a data folder that can't be
        // written loses the protection against an older list or release
        // being served again (the install index still holds the list its
        // release came with), never the signature checks. Not worth failing
        // the update over, but worth telling whoever reads the log.
        qWarning().noquote() << "The release key state could not be saved to"
                             << QString::fromStdString(trust->stateFile.string()) << "-" << e.what();
    }
}

std::filesystem::path Patcher::_localPath(const std::string& path) const
{
    auto location = win_path::resolveInside(folder, path);
    if (!location) {
        throw PatchException(PatchFailure::unsafePath);
    }
    return std::move(*location);
}

QCoro::Task<std::string> Patcher::_hashInBackground(std::filesystem::path path)
{
    auto job = [path = std::move(path)] { return sha256HexOfFile(path); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<bool> Patcher::isExecutableIntact(Manifest manifest, std::filesystem::path folder)
{
    const std::filesystem::path location = manifest.executableIn(folder);
    const PatchFile* entry = nullptr;
    for (const PatchFile& file : manifest.files) {
        if (file.path == manifest.executable) {
            entry = &file;
            break;
        }
    }
    std::error_code error;
    if (entry == nullptr || !std::filesystem::is_regular_file(location, error)) {
        co_return false;
    }
    const std::string hash = co_await _hashInBackground(location);
    co_return hash == entry->sha256;
}

} // namespace quenrith
