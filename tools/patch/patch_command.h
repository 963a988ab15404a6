#pragma once

#include "patch/key_list.h"
#include "platform/launcher_config.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <stdexcept>

// quenrith-patch: brings a folder to the newest signed release with the
// launcher's own Patcher, or tells what an update would do.
namespace quenrith::tools {

struct PatchCommand {
    enum class Kind { install, check };

    Kind kind = Kind::install;
    QUrl base; // checked by LauncherConfig: https, or http on a loopback host
    std::filesystem::path folder;
    QString channel = QStringLiteral("game");
    // The platform the manifests must name: this build's unless given.
    QString platform = releasePlatform();
    int parallel = 6;
    std::optional<double> limit; // MB a second for all downloads together; none: no limit
    QString key; // empty: the release key built into the launcher
    // Set: releases are checked against the signed key list under these
    // root keys, as a launcher built with them does, and key is not used.
    std::optional<RootKeys> roots;
    // Where the trusted key list is kept between runs; none: a fresh walk
    // from the roots at each run.
    std::optional<std::filesystem::path> keysState;
    bool quiet = false;
    bool verbose = false; // also the failure's own text, for engineers
    bool help = false; // only print the usage
    std::optional<std::filesystem::path> eventLoopReport;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The root keys of --root-keys (keys joined by ",", white space around each
// ignored) and --threshold, both required once either is given. Each key is
// kept in its canonical Base64 form. UsageError for keys that are not P-256
// public keys, a key given twice (however written) or a threshold outside 1
// to their count.
std::optional<RootKeys> parseRootKeys(const std::optional<QString>& keys, const std::optional<QString>& threshold);

// arguments without the program name. UsageError for anything unusable.
PatchCommand parsePatchCommand(const QStringList& arguments);

QString patchUsage();

// Runs the command; gives the exit code: 0 for success, 1 for a failure,
// whose text from the catalogue (and the detail) goes to errors.
QCoro::Task<int> runPatchCommand(PatchCommand command, QTextStream* output, QTextStream* errors);

} // namespace quenrith::tools
