/*
 * Updates a launcher folder from the command line: the arguments become a SelfUpdateCommand, and a
 * coroutine on Qt's event loop then takes it through clean-up, release lookup, decision, download,
 * install and a read-back of the installed files. Failures travel as exceptions. A UsageError ends
 * in selfUpdateMain with exit code 2, while one thrown during the run is turned into text and exit
 * code 1 by runSelfUpdateCommand. The update marker, the staging folder and the trusted key list
 * share one home folder, so a later run finds them only when it is given the same home.
 */
#include "tools/patch/self_update_command.h"

#include "l10n/app_localizations_en.h"
#include "patch/patch_failure_text.h"
#include "patch/release_signature.h"
#include "platform/launcher_config.h"
#include "platform/path_text.h"
#include "platform/win_path.h"
#include "self_update/launcher_version.h"
#include "self_update/self_updater.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"
#include "tools/patch/patch_command.h"

#include <QDir>
#include <QTimer>

#include <cstdio>

namespace quenrith::tools {

namespace fs = std::filesystem;

namespace {

// Moves at onto the value it returns, so the caller's own ++at then steps to the next option. With
// "--base", "U", "--quiet" and at 0, it returns "U" with at 1, and the loop goes on at 2.
QString takeValue(const QStringList& arguments, qsizetype& at)
{
    if (at + 1 >= arguments.size()) {
        throw UsageError("Missing value for " + arguments[at].toStdString());
    }
    return arguments[++at];
}

// The files of the manifest whose content in folder differs from it.
QStringList mismatches(const Manifest& manifest, const fs::path& folder)
{
    QStringList wrong;
    for (const PatchFile& file : manifest.files) {
        const std::optional<fs::path> location = win_path::resolveInside(folder, file.path);
        std::error_code error;
        // The order of the tests matters: a path that does not resolve inside folder, or that is
        // no regular file, is listed as wrong before anything tries to hash it.
        if (!location || !fs::is_regular_file(*location, error) || sha256HexOfFile(*location) != file.sha256) {
            wrong.append(QString::fromStdString(file.path));
        }
    }
    return wrong;
}

// command is taken by value so that it lives in the coroutine's frame across every co_await. The
// two streams are only pointed to and must outlive the task.
QCoro::Task<void> run(SelfUpdateCommand command, QTextStream* output, QTextStream* errors)
{
    const LauncherVersion current = LauncherVersion::parse(command.current);
    const LauncherConfig config = LauncherConfig::fromUrl(command.base.toString());
    const fs::path home = command.home ? *command.home : defaultSelfUpdateHome();

    SelfUpdater::Options options;
    // Without --key the option stays unset and SelfUpdater keeps its default check. The lambda
    // holds its own copy of the key, because it is called long after this block has ended.
    if (!command.key.isEmpty()) {
        const QByteArray key = command.key.toUtf8();
        options.checkSignature = [key](QByteArray message, QString signature) {
            return ReleaseSignature::verify(message, signature.toUtf8(), key);
        };
    }
    // Built as the launcher builds its own.
    if (command.roots) {
        options.trust = std::make_shared<const ReleaseTrust>(
            ReleaseTrust::Anchor{*command.roots}, home / "release_keys_launcher.json");
    }
    SelfUpdater updater(home / "launcher_update.txt", config.launcherReleases(), command.folder,
        home / "LauncherUpdate", std::move(options));
    // Declared after updater, so it is destroyed first and close() still has a live object to work
    // on. It covers each way out: the early co_return, an exception and the normal end.
    struct Closer {
        SelfUpdater& updater;
        ~Closer() { updater.close(); }
    } closer{updater};

    // Comes before the release is looked up, so that what a stopped run left behind is dealt with
    // before a new download or install starts.
    co_await updater.cleanUp();
    const LauncherRelease release = co_await updater.latest();
    // The decision rests on the version given with --current; the files in the folder are not
    // asked.
    const UpdateNeed need = updateNeed(release, current);
    *output << "Newest launcher: " << release.version << " (oldest allowed: " << release.minimum << "); "
            << command.current << " in the folder: " << toString(need) << '\n';
    // Counts as success: nothing is downloaded or hashed, and the exit code is 0.
    if (need == UpdateNeed::none) {
        co_return;
    }
    // Asked before the download, so a folder that can't be written costs no transfer.
    if (!co_await updater.canReplace()) {
        throw FileSystemError("The launcher can't replace the files in " + utf8Of(command.folder));
    }
    const bool quiet = command.quiet;
    // The manifest that comes back drives both the install and the read-back below. Of the three
    // callbacks only the file number is used; the other two do nothing.
    const Manifest manifest = co_await updater.download(
        release.version, [] {},
        [errors, quiet](int number, int count) {
            if (!quiet) {
                *errors << "Downloading file " << number << " of " << count << '\n';
                // Flushed per file, since the text would otherwise sit in the stream's buffer
                // while the download runs.
                errors->flush();
            }
        },
        [](std::int64_t, std::int64_t) {});
    co_await updater.install(manifest);

    // Proof for the engineer: every file of the release, read back.
    auto check = [manifest, folder = command.folder] { return mismatches(manifest, folder); };
    // Hashing a whole release takes a while, so it runs off the event loop. The lambda owns copies
    // of the manifest and the folder and shares nothing with this coroutine.
    const QStringList wrong = co_await runInBackground(std::move(check));
    if (!wrong.isEmpty()) {
        throw FileSystemError("Installed files differ from the release: " + wrong.join(", ").toStdString());
    }
    *output << "Installed launcher " << QString::fromStdString(manifest.version) << " over " << command.current << ": "
            << manifest.files.size() << " files, each matching its SHA-256.\n";
}

} // namespace

fs::path defaultSelfUpdateHome()
{
#ifdef _WIN32
    const fs::path base = qEnvironmentVariable("LOCALAPPDATA").toStdWString();
    // An unset variable gives an empty path, which is not absolute, so the function falls through
    // to the folder under the home directory.
    if (base.is_absolute()) {
        return base / "quenrith-patch";
    }
#else
    // A relative value is ignored: it would move with the working folder.
    const fs::path stateHome = pathFromUtf8(qEnvironmentVariable("XDG_STATE_HOME").toStdString());
    if (stateHome.is_absolute()) {
        return stateHome / "quenrith-patch";
    }
#endif
    return pathFromUtf8(QDir::homePath().toStdString()) / ".local" / "state" / "quenrith-patch";
}

QString selfUpdateUsage()
{
    return QStringLiteral(
        "Usage:\n"
        "  quenrith-patch self-update --base URL --folder DIR --current VERSION [--key BASE64]\n"
        "                             [--root-keys KEYS --threshold N] [--home DIR] [--quiet]\n"
        "  quenrith-patch self-update --help\n"
        "Updates the launcher in DIR, which holds launcher VERSION, as the launcher updates itself: launcher\n"
        "releases are read under URL's \"launcher/linux/\" (\"launcher/\" on Windows). --home holds the staging "
        "folder,\n"
        "the update marker and the journal that lets the next run roll back a run that was stopped half-way\n"
        "(by default \"quenrith-patch\" in $XDG_STATE_HOME, or in ~/.local/state).\n"
        "--key is the release public key; the built-in key by default.\n"
        "--root-keys KEY,KEY,... with --threshold N checks releases against the signed key list under these root\n"
        "  keys instead, as a launcher built with them does; the trusted list is kept in --home.\n");
}

SelfUpdateCommand parseSelfUpdateCommand(const QStringList& arguments)
{
    SelfUpdateCommand command;
    // Looked for in the whole list first, so help is shown even when other options are missing or
    // wrong.
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        command.help = true;
        return command;
    }
    // Held back until the loop ends, because the two options belong together and may come in
    // either order.
    std::optional<QString> rootKeys;
    std::optional<QString> rootThreshold;
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString& name = arguments[at];
        if (name == u"--base") {
            command.base = QUrl(takeValue(arguments, at));
        } else if (name == u"--folder") {
            // Made absolute here, so later steps do not depend on the working folder.
            command.folder = fs::absolute(pathFromUtf8(takeValue(arguments, at).toStdString()));
        } else if (name == u"--current") {
            command.current = takeValue(arguments, at);
        } else if (name == u"--home") {
            command.home = fs::absolute(pathFromUtf8(takeValue(arguments, at).toStdString()));
        } else if (name == u"--key") {
            command.key = takeValue(arguments, at);
        } else if (name == u"--root-keys") {
            rootKeys = takeValue(arguments, at);
        } else if (name == u"--threshold") {
            rootThreshold = takeValue(arguments, at);
        } else if (name == u"--quiet") {
            command.quiet = true;
        } else {
            throw UsageError("Unknown option " + name.toStdString());
        }
    }
    if (command.base.isEmpty()) {
        throw UsageError("--base is required");
    }
    if (command.folder.empty()) {
        throw UsageError("--folder is required");
    }
    if (command.current.isEmpty()) {
        throw UsageError("--current is required");
    }
    command.roots = parseRootKeys(rootKeys, rootThreshold);
    try {
        // Only a test, the result is dropped and run() parses the text again. Doing it here makes
        // a malformed version a usage error with code 2 instead of a failed update with code 1.
        LauncherVersion::parse(command.current);
    } catch (const FormatError& error) {
        throw UsageError(error.what());
    }
    return command;
}

QCoro::Task<int> runSelfUpdateCommand(SelfUpdateCommand command, QTextStream* output, QTextStream* errors)
{
    const AppLocalizationsEn texts;
    // Stays 1 unless run() returns normally, so neither handler has to set it.
    int exitCode = 1;
    try {
        co_await run(std::move(command), output, errors);
        exitCode = 0;
    } catch (const PatchException& failure) {
        *errors << patchFailureText(texts, failure) << '\n' << "(" << failure.what() << ")\n";
    } catch (const std::exception& failure) {
        *errors << "The launcher update failed.\n(" << failure.what() << ")\n";
    }
    errors->flush();
    output->flush();
    co_return exitCode;
}

int selfUpdateMain(QCoreApplication& app)
{
    QTextStream output(stdout);
    QTextStream errors(stderr);
    SelfUpdateCommand command;
    try {
        // Drops the program name and the sub-command: "quenrith-patch self-update --quiet" leaves
        // just "--quiet".
        command = parseSelfUpdateCommand(app.arguments().mid(2));
    } catch (const UsageError& error) {
        errors << error.what() << "\n\n" << selfUpdateUsage();
        return 2;
    }
    if (command.help) {
        output << selfUpdateUsage();
        return 0;
    }
    int exitCode = 1;
    // Everything is passed as a parameter, which the coroutine's frame keeps; captures would live
    // in the lambda object instead.
    auto task
        = [](SelfUpdateCommand command, QTextStream* output, QTextStream* errors, int* exitCode) -> QCoro::Task<void> {
        *exitCode = co_await runSelfUpdateCommand(std::move(command), output, errors);
        QCoreApplication::exit(*exitCode);
    };
    // Started from the event loop, so that exit() above always has a loop to end.
    QTimer::singleShot(0, [&] { task(command, &output, &errors, &exitCode); });
    // Blocks until the task calls exit(), which keeps the locals it points to alive.
    app.exec();
    return exitCode;
}

} // namespace quenrith::tools
