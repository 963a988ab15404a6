#pragma once

#include "patch/key_list.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

#include <filesystem>
#include <optional>

// quenrith-patch self-update: runs the launcher's own update sequence
// (clean-up, release check, the update decision, download, install) against
// a folder that holds a launcher of a given version, so that a release
// engineer can prove a published launcher release installs over the previous
// one before shipping it. The new launcher is not started.
namespace quenrith::tools {

struct SelfUpdateCommand {
    QUrl base; // the server base address; launcher releases are under "launcher/"
    std::filesystem::path folder; // the launcher folder to update
    QString current; // the version of the launcher in folder
    // Where the staging folder, the marker and the install journal live.
    // None: defaultSelfUpdateHome(), so that the next run finds the journal
    // of a run that was killed and rolls it back.
    std::optional<std::filesystem::path> home;
    QString key; // empty: the release key built into the launcher
    // Set: launcher releases are checked against the signed key list under
    // these root keys, kept in home as the launcher keeps it in its own.
    std::optional<RootKeys> roots;
    bool quiet = false;
    bool help = false; // only print the usage
};

// The user's one folder for the sub-command's state: "quenrith-patch" in
// $XDG_STATE_HOME when that is an absolute path, else in ~/.local/state
// (on Windows in %LOCALAPPDATA%).
std::filesystem::path defaultSelfUpdateHome();

// arguments after "self-update". UsageError for anything unusable.
SelfUpdateCommand parseSelfUpdateCommand(const QStringList& arguments);

QString selfUpdateUsage();

// Runs the command; gives the exit code: 0 when the folder holds the newest
// release afterwards (installed now, or already current), 1 for a failure.
QCoro::Task<int> runSelfUpdateCommand(SelfUpdateCommand command, QTextStream* output, QTextStream* errors);

// The whole program for "quenrith-patch self-update ...": parses
// app.arguments() after the sub-command, runs it on app's event loop and
// gives the exit code (2 for a usage error).
int selfUpdateMain(QCoreApplication& app);

} // namespace quenrith::tools
