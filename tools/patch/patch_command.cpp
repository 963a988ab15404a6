/*
 * Turns command line arguments into a PatchCommand and carries it out with a Patcher. Parsing
 * throws UsageError before any work starts. runPatchCommand then awaits run, which sets up options
 * and key trust, fetches the newest manifest, makes a plan from it, and either describes that plan
 * or applies it. Failures inside run travel as exceptions to runPatchCommand, which turns them
 * into text and an exit code. Results go to output, while progress and failures go to errors, so
 * both streams must outlive the coroutine.
 */
#include "tools/patch/patch_command.h"

#include "l10n/app_localizations_en.h"
#include "patch/download_speed.h"
#include "patch/patch_failure_text.h"
#include "patch/patcher.h"
#include "patch/release_signature.h"
#include "platform/launcher_config.h"
#include "support/errors.h"
#include "tools/patch/event_loop_monitor.h"
#include "tools/patch/progress_line.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace quenrith::tools {

namespace {

// Moves at onto the value it returns, so the loop's own ++at then lands on the next option. With
// three arguments and at 1, index 2 is returned and the loop goes on at 3, its end.
QString takeValue(const QStringList& arguments, qsizetype& at)
{
    if (at + 1 >= arguments.size()) {
        throw UsageError("Missing value for " + arguments[at].toStdString());
    }
    return arguments[++at];
}

Patcher::Options optionsOf(const PatchCommand& command)
{
    Patcher::Options options;
    options.channel = command.channel;
    options.platform = command.platform;
    options.downloadsAtOnce = command.kind == PatchCommand::Kind::install ? command.parallel : 1;
    if (!command.key.isEmpty()) {
        const QByteArray key = command.key.toUtf8();
        // The key is captured by copy, because the check is called after this function and its
        // command reference are gone. With no key given, checkSignature is left at its default.
        options.checkSignature = [key](QByteArray message, QString signature) {
            return ReleaseSignature::verify(message, signature.toUtf8(), key);
        };
    }
    return options;
}

void describePlan(const UpdatePlan& plan, QTextStream* out)
{
    *out << "Newest release: " << QString::fromStdString(plan.manifest.version) << '\n';
    if (plan.isUpToDate()) {
        *out << "Up to date.\n";
        return;
    }
    std::int64_t deltaBytes = 0;
    for (const PatchFile& file : plan.changed) {
        // A file found in sources is made from a delta against the base named there. Only such
        // files count towards deltaBytes, which is therefore a part of the downloadBytes total and
        // not an addition to it.
        const std::string* base = plan.sources.find(file.path);
        if (base != nullptr) {
            deltaBytes += plan.bytesFor(file);
        }
        *out << "fetch  " << QString::fromStdString(file.path) << "  " << plan.bytesFor(file) << " bytes"
             << (base != nullptr ? QStringLiteral(" (delta from %1)").arg(QString::fromStdString(*base)) : QString())
             << '\n';
    }
    for (const std::string& path : plan.stale) {
        *out << "remove " << QString::fromStdString(path) << '\n';
    }
    *out << "Update: " << plan.changed.size() << " files to fetch (" << plan.downloadBytes() << " bytes, " << deltaBytes
         << " of them as deltas), " << plan.stale.size() << " to remove.\n";
}

// Takes the command by value so that it lives in the coroutine frame across suspensions; the
// pointers are only borrowed. When run ends or throws, locals go in reverse order: closer closes
// the patcher before it is destroyed, and the scratch folder goes after both.
QCoro::Task<void> run(PatchCommand command, const AppLocalizations* texts, QTextStream* output, QTextStream* errors)
{
    const LauncherConfig config = LauncherConfig::fromUrl(command.base.toString());
    Patcher::Options options = optionsOf(command);
    std::optional<QTemporaryDir> scratch;
    if (command.roots) {
        std::filesystem::path state;
        if (command.keysState) {
            state = *command.keysState;
        } else {
            // No state file was named, so the key list goes into a folder that is deleted with
            // scratch. scratch is declared outside this block so that the path stays valid for the
            // whole run.
            scratch.emplace();
            if (!scratch->isValid()) {
                throw FileSystemError("Cannot make a temporary folder for the key list", std::error_code());
            }
            state = std::filesystem::path(scratch->filePath(QStringLiteral("keys.json")).toStdString());
        }
        options.trust = std::make_shared<const ReleaseTrust>(ReleaseTrust::Anchor{*command.roots}, state);
    }
    // Kept apart because options is moved into the Patcher below, and a check asks the trust for
    // its version later. Null when no root keys were given.
    const std::shared_ptr<const ReleaseTrust> trust = options.trust;
    Patcher patcher(
        config.baseUrl, nullptr, command.folder, []() -> QCoro::Task<QString> { co_return QString(); },
        std::move(options));
    // The limit is in millions of bytes a second, while setSpeedLimit gets bytes: 2.5 becomes
    // 2500000. Fractions of a byte are cut off.
    if (command.limit) {
        patcher.client->setSpeedLimit(static_cast<std::int64_t>(*command.limit * 1'000'000));
    }
    struct Closer {
        Patcher& patcher;
        ~Closer() { patcher.close(); }
    } closer{patcher};

    // The folder is made first, so that a disk that can't take it is told
    // before the network is asked; but a release that is then refused
    // leaves no folder behind.
    std::vector<std::filesystem::path> made;
    if (command.kind == PatchCommand::Kind::install) {
        // The walk goes up from the folder and notes each missing level until one exists. For
        // /a/b/c with only /a present, made holds /a/b/c and then /a/b, so removal can go from the
        // inside out. Passing error keeps exists from throwing.
        std::error_code error;
        for (auto missing = command.folder; !missing.empty() && !std::filesystem::exists(missing, error);
             missing = missing.parent_path()) {
            made.push_back(missing);
            // A root is its own parent, so the climb would never end here without this.
            if (missing == missing.parent_path()) {
                break;
            }
        }
        std::filesystem::create_directories(command.folder, error);
        if (error) {
            throw FileSystemError(
                "Cannot create the folder " + command.folder.string() + ": " + error.message(), error);
        }
    }
    std::optional<Manifest> accepted;
    try {
        accepted = co_await patcher.latest();
    } catch (...) {
        // remove deletes a directory only when it is empty, and its own failure is dropped, so the
        // caller still gets the exception that latest threw.
        std::error_code ignored;
        for (const std::filesystem::path& folder : made) { // deepest first; only while empty
            std::filesystem::remove(folder, ignored);
        }
        throw;
    }
    Manifest manifest = std::move(*accepted);
    // Copied now, because the manifest moves into the plan and the plan later moves into apply,
    // while the closing message still needs the version.
    const std::string version = manifest.version;
    UpdatePlan plan = co_await patcher.plan(std::move(manifest));
    if (command.kind == PatchCommand::Kind::check) {
        if (trust) {
            *output << "Key list version " << trust->load().version << " verified.\n";
        }
        describePlan(plan, output);
        co_return;
    }
    if (!plan.isUpToDate()) {
        QString discarded;
        QTextStream nowhere(&discarded);
        ProgressLine line(*texts, command.quiet ? &nowhere : errors, isatty(STDERR_FILENO) == 1);
        // The speed is sampled once a second, as the launcher's tick does.
        QTimer tick;
        tick.setInterval(1000);
        QObject::connect(&tick, &QTimer::timeout, [&line] { line.tick(); });
        tick.start();
        // The callbacks and the timer hold line by reference, which works because line stays in
        // this frame until apply has finished. Together they feed it: apply reports files, bytes
        // and checking, and the timer adds the speed samples.
        co_await patcher.apply(
            std::move(plan), [&line] { line.checking(); }, [&line](int number, int count) { line.file(number, count); },
            [&line](std::int64_t done, std::int64_t total) { line.progress(done, total); });
        tick.stop();
        line.finish();
    } else {
        // As the launcher does: with nothing to fetch, what an unfinished
        // download left is of no use any more.
        co_await Patcher::removeLeftovers(command.folder, plan.manifest.files);
    }
    *output << texts->ready(QString::fromStdString(version)) << '\n';
}

} // namespace

std::optional<RootKeys> parseRootKeys(const std::optional<QString>& keys, const std::optional<QString>& threshold)
{
    // Neither option given means no root keys at all, and the single release key applies. Only one
    // of the two goes on and is refused below.
    if (!keys && !threshold) {
        return std::nullopt;
    }
    const std::string wanted = "--root-keys takes distinct P-256 public keys joined by \",\" and --threshold a number "
                               "from 1 to their count";
    RootKeys roots;
    for (const QString& text : keys.value_or(QString()).split(u',', Qt::SkipEmptyParts)) {
        // "K1, K2" as typed: each key trimmed, then in its one canonical
        // Base64 form, so that one key written two ways is seen as one.
        QByteArray typed = text.trimmed().toLatin1();
        // Fills up to a multiple of four: 87 characters give 87 % 4 = 3 and get one =, while 88
        // give 0, and the outer % 4 turns the 4 into 0, so nothing is added.
        typed.append((4 - typed.size() % 4) % 4, '='); // the padding is often left off
        const auto decoded = QByteArray::fromBase64Encoding(typed, QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray canonical = decoded ? decoded.decoded.toBase64() : QByteArray();
        if (!ReleaseSignature::isPublicKey(canonical)) {
            throw UsageError(wanted + "; \"" + text.trimmed().toStdString() + "\" is not one");
        }
        const std::string key = canonical.toStdString();
        if (std::find(roots.keys.begin(), roots.keys.end(), key) != roots.keys.end()) {
            throw UsageError(wanted + "; a key is given twice");
        }
        roots.keys.push_back(key);
    }
    // ok stays false both when the threshold is missing and when it is not a number. Either case
    // throws the DataError that the handler below also expects from check(), so all of them end in
    // the same usage text.
    bool ok = false;
    roots.threshold = threshold ? threshold->trimmed().toInt(&ok) : 0;
    try {
        if (!ok) {
            throw DataError("no threshold");
        }
        roots.check();
    } catch (const DataError&) {
        throw UsageError(wanted);
    }
    return roots;
}

QString patchUsage()
{
    return QStringLiteral(
        "Usage:\n"
        "  quenrith-patch install --base URL --folder DIR [--channel C] [--platform P] [--parallel N] [--key BASE64]\n"
        "                         [--root-keys KEYS --threshold N [--keys-state FILE]] [--limit MBPS] [--quiet]\n"
        "                         [--verbose]\n"
        "  quenrith-patch check   --base URL --folder DIR [--channel C] [--platform P] [--key BASE64]\n"
        "                         [--root-keys KEYS --threshold N [--keys-state FILE]] [--verbose]\n"
        "  quenrith-patch self-update --base URL --folder DIR --current VERSION [--key BASE64] [--root-keys KEYS\n"
        "                             --threshold N] [--home DIR] [--quiet]\n"
        "  quenrith-patch --help\n"
        "install brings DIR to the newest signed release; check tells what an update would fetch;\n"
        "self-update updates the launcher in DIR as the launcher updates itself (quenrith-patch self-update --help).\n"
        "--base is where the release's latest.json lives (for a Linux release, linux/ beneath the server).\n"
        "--key is the release public key (88 Base64 characters); the built-in key by default.\n"
        "--root-keys KEY,KEY,... with --threshold N checks releases against the signed key list (keys.json\n"
        "  beside latest.json) under these root keys instead, walking every version as the launcher does;\n"
        "  --keys-state FILE keeps the trusted list between runs (a fresh walk each run without it).\n"
        "--platform is the platform the release must be signed for (windows or linux); this build's by default.\n"
        "--limit holds all downloads together under MBPS megabytes (1,000,000 bytes) a second.\n"
        "--verbose adds the failure's own text to the message.\n");
}

PatchCommand parsePatchCommand(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        throw UsageError("No command given");
    }
    PatchCommand command;
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        command.help = true;
        return command;
    }
    if (arguments[0] == u"install") {
        command.kind = PatchCommand::Kind::install;
    } else if (arguments[0] == u"check") {
        command.kind = PatchCommand::Kind::check;
    } else {
        throw UsageError("Unknown command " + arguments[0].toStdString());
    }
    std::optional<QString> rootKeys;
    std::optional<QString> rootThreshold;
    // Starts at 1, past the command word. Options may come in any order, and a repeated one
    // replaces its earlier value. Checks that need more than one option therefore wait until after
    // the loop.
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString& name = arguments[at];
        if (name == u"--base") {
            command.base = QUrl(takeValue(arguments, at));
        } else if (name == u"--folder") {
            command.folder = std::filesystem::absolute(takeValue(arguments, at).toStdString());
        } else if (name == u"--channel") {
            command.channel = takeValue(arguments, at);
        } else if (name == u"--platform") {
            command.platform = takeValue(arguments, at);
            if (command.platform != u"windows" && command.platform != u"linux") {
                throw UsageError("--platform takes windows or linux");
            }
        } else if (name == u"--parallel") {
            bool ok = false;
            command.parallel = takeValue(arguments, at).toInt(&ok);
            if (!ok || command.parallel < 1 || command.parallel > 64) {
                throw UsageError("--parallel takes a number from 1 to 64");
            }
        } else if (name == u"--limit") {
            bool ok = false;
            const double limit = takeValue(arguments, at).toDouble(&ok);
            if (!ok || !(limit >= 0.1 && limit <= 10000)) {
                throw UsageError("--limit takes MB a second from 0.1 to 10000");
            }
            command.limit = limit;
        } else if (name == u"--key") {
            command.key = takeValue(arguments, at);
            if (!ReleaseSignature::isPublicKey(command.key.toUtf8())) {
                throw UsageError("--key is not a P-256 public key (88 Base64 characters)");
            }
        } else if (name == u"--root-keys") {
            rootKeys = takeValue(arguments, at);
        } else if (name == u"--threshold") {
            rootThreshold = takeValue(arguments, at);
        } else if (name == u"--keys-state") {
            command.keysState = std::filesystem::absolute(takeValue(arguments, at).toStdString());
        } else if (name == u"--quiet") {
            command.quiet = true;
        } else if (name == u"--verbose") {
            command.verbose = true;
        } else if (name == u"--event-loop-report") {
            command.eventLoopReport = takeValue(arguments, at).toStdString();
        } else {
            throw UsageError("Unknown option " + name.toStdString());
        }
    }
    if (command.base.isEmpty()) {
        throw UsageError("--base is required");
    }
    command.roots = parseRootKeys(rootKeys, rootThreshold);
    if (!command.roots && command.keysState) {
        throw UsageError("--keys-state needs --root-keys and --threshold");
    }
    if (command.folder.empty()) {
        throw UsageError("--folder is required");
    }
    return command;
}

QCoro::Task<int> runPatchCommand(PatchCommand command, QTextStream* output, QTextStream* errors)
{
    const AppLocalizationsEn texts;
    std::optional<EventLoopMonitor> monitor;
    if (command.eventLoopReport) {
        monitor.emplace();
    }
    // Both are copied out because command is moved into run below and must not be read afterwards.
    const std::optional<std::filesystem::path> report = command.eventLoopReport;
    const bool verbose = command.verbose;
    // The player's words, then, on request, what went wrong for the engineer.
    const auto tell = [&](const QString& message, const char* detail) {
        *errors << message << '\n';
        if (verbose) {
            *errors << "(" << detail << ")\n";
        }
    };
    int exitCode = 1;
    try {
        co_await run(std::move(command), &texts, output, errors);
        exitCode = 0;
    } catch (const PatchException& failure) {
        tell(patchFailureText(texts, failure), failure.what());
    } catch (const FileSystemError& failure) {
        // A disk the player can mend is named as such, as the launcher does.
        const std::optional<PatchFailure> disk = diskFailureOf(failure.code());
        // When diskFailureOf knows the error code, that failure's own text is told; otherwise the
        // general text is used and only --verbose shows the detail.
        tell(disk ? patchFailureText(texts, *disk) : texts.errorUnavailable(), failure.what());
    } catch (const std::exception& failure) {
        tell(texts.errorUnavailable(), failure.what());
    }
    errors->flush();
    output->flush();
    // The delay is read once the run is over, successful or not, so the report covers failed runs
    // too.
    if (monitor && report) {
        std::ofstream(*report) << monitor->longestDelayMs() << '\n';
    }
    co_return exitCode;
}

} // namespace quenrith::tools
