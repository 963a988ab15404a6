#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <utility>

// Child processes. Programs get their arguments one by one, never through a
// shell, so no argument can change what is run.
namespace quenrith {

// A program to start and leave running on its own.
struct DetachedStart {
    // A full path, or a bare name found by the system's program search.
    QString program;
    QStringList arguments;
    // Where the program starts; the launcher's own working folder when none.
    std::optional<std::filesystem::path> workingFolder;
    // Added to (or replacing in) the launcher's own environment.
    QList<std::pair<QString, QString>> addedEnvironment;

    bool operator==(const DetachedStart&) const = default;
};

// How a program that was waited for ended.
struct ProgramResult {
    // The exit code; -1 when the program crashed or was killed.
    int exitCode = 0;
    // Its standard output, decoded in the system's 8-bit code page.
    QString output;
};

// Starts the program detached: not waited for, with no standard streams (all
// three go to the null device). ProcessStartError when it can't be started.
void startDetachedProcess(DetachedStart start);

// Runs the program, waits for it to end without blocking the event loop and
// captures its standard output (standard error is dropped).
// ProcessStartError when it can't be started.
QCoro::Task<ProgramResult> runProgram(QString program, QStringList arguments);

} // namespace quenrith
