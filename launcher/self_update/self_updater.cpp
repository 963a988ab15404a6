/*
 * Fetches the newest launcher release record, fills the staging folder with a release and starts
 * the program again. One HTTP client, made in the constructor, carries both the record request and
 * the patcher's downloads, so closing it or limiting its speed affects both. download only fills
 * the staging folder; install then copies from there and writes the marker that hasTried reads at
 * a later check.
 */
#include "self_update/self_updater.h"

#include "platform/launcher_platform.h"
#include "platform/path_text.h"
#include "self_update/launcher_folder_access.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/json.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace quenrith {

namespace fs = std::filesystem;

SelfUpdater::SelfUpdater(fs::path marker, QUrl releases, fs::path launcherFolder, fs::path stagingFolder)
    : SelfUpdater(
        std::move(marker), std::move(releases), std::move(launcherFolder), std::move(stagingFolder), Options{})
{
}

SelfUpdater::SelfUpdater(
    fs::path marker, QUrl releases, fs::path launcherFolder, fs::path stagingFolder, Options options)
    : _marker(std::move(marker))
    , _releases(std::move(releases))
    , _ownFolder(std::move(launcherFolder))
    , _stagingFolder(std::move(stagingFolder))
    , _options(std::move(options))
    , _http(std::make_unique<HttpClient>())
{
}

SelfUpdater::~SelfUpdater()
{
    // After close() this closes the client a second time, so the client's close has to bear being
    // repeated.
    _http->close();
}

void SelfUpdater::shareSpeedLimit(std::shared_ptr<SpeedLimit> limit)
{
    _http->shareSpeedLimit(std::move(limit));
}

void SelfUpdater::close()
{
    _http->close();
}

QCoro::Task<LauncherRelease> SelfUpdater::latest()
{
    // Resolving replaces whatever follows the last slash: "a/launcher/" gives
    // "a/launcher/latest.json", but "a/launcher" would give "a/latest.json".
    const QUrl address = _releases.resolved(QUrl(QStringLiteral("latest.json")));
    const HttpResponse response = co_await _http->get(address);
    if (response.status != 200) {
        throw PatchException(PatchFailure::unavailable);
    }
    co_return LauncherRelease::fromJson(parseJson(response.body));
}

QCoro::Task<bool> SelfUpdater::hasTried(QString version)
{
    // The job owns copies of the path and the version, so the worker reads nothing of this object.
    auto job = [marker = _marker, version = std::move(version)] {
        QFile file(qtTextOf(marker));
        if (!file.exists()) {
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw FileSystemError("Can't read " + utf8Of(marker) + ": " + file.errorString().toStdString());
        }
        const QByteArray content = file.readAll();
        // readAll returns what it got before a failure, so only the file's error tells a cut-off
        // text from a whole marker.
        if (file.error() != QFileDevice::NoError) {
            throw FileSystemError("Can't read " + utf8Of(marker) + ": " + file.errorString().toStdString());
        }
        // Compared as text, not as version numbers: "1.11.3" with a line break after it matches
        // "1.11.3", while "1.11.03" does not.
        return QString::fromUtf8(content).trimmed() == version;
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<bool> SelfUpdater::canReplace()
{
    // Walks the whole folder: off the event loop's thread.
    auto job = [folder = _ownFolder] { return canReplaceFilesIn(folder); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<Manifest> SelfUpdater::download(
    QString version, OnChecking onChecking, OnFile onFile, OnProgress onProgress)
{
    Patcher::Options options;
    options.channel = QStringLiteral("launcher");
    options.downloadsAtOnce = 1;
    options.checkSignature = _options.checkSignature;
    options.trust = _options.trust;
    options.timeout = _options.timeout;
    // Launcher releases are public: the bearer header goes out empty.
    Patcher::TokenSource noToken = []() -> QCoro::Task<QString> { co_return QString(); };
    // The patcher borrows the HTTP client, so this object must stay alive and open until the
    // download ends.
    Patcher patcher(_releases, _http.get(), _stagingFolder, std::move(noToken), std::move(options));

    // This one manifest is checked, planned and returned, so install later works from the list
    // that filled the staging folder.
    Manifest manifest = co_await patcher.latest();
    // The release changed since the decision was made on it.
    if (manifest.version != version.toStdString()) {
        throw PatchException(PatchFailure::unsigned_);
    }
    UpdatePlan plan = co_await patcher.plan(manifest);
    co_await patcher.apply(std::move(plan), std::move(onChecking), std::move(onFile), std::move(onProgress));
    co_return manifest;
}

fs::path SelfUpdater::program() const
{
    if (!_options.program.empty()) {
        return _options.program;
    }
    const QFileInfo running(QCoreApplication::applicationFilePath());
    const QString resolved = running.canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist, for example after it was renamed;
    // the absolute path, links unresolved, then stands in.
    return pathFromUtf8((resolved.isEmpty() ? running.absoluteFilePath() : resolved).toStdString());
}

QCoro::Task<void> SelfUpdater::restart()
{
    const LauncherPlatform& platform = _options.platform ? *_options.platform : LauncherPlatform::current();
    platform.startDetached(DetachedStart{qtTextOf(program()), {}, std::nullopt, {}});
    co_return;
}

} // namespace quenrith
