/*
 * Starts child processes through QProcess, either left alone or awaited in a coroutine. runProgram
 * waits in two stages, first for the start to succeed or fail, then for the end, and collects the
 * output only afterwards. Both functions report a failed start as the same exception.
 */
#include "platform/processes.h"

#include "platform/path_text.h"
#include "support/errors.h"
#include "support/signal_wait.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

namespace quenrith {

namespace {

std::string startFailure(const QString& program, const QString& reason)
{
    return QStringLiteral("Can't start %1: %2").arg(program, reason).toStdString();
}

} // namespace

void startDetachedProcess(DetachedStart start)
{
    QProcess process;
    process.setProgram(start.program);
    process.setArguments(start.arguments);
    if (start.workingFolder) {
        process.setWorkingDirectory(qtTextOf(*start.workingFolder));
    }
    if (!start.addedEnvironment.isEmpty()) {
        // An environment set on the process replaces the inherited one, so the additions go on top
        // of a full copy of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : start.addedEnvironment) {
            environment.insert(name, value);
        }
        process.setProcessEnvironment(environment);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw ProcessStartError(startFailure(start.program, process.errorString()));
    }
}

QCoro::Task<ProgramResult> runProgram(QString program, QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);

    // Level-triggered: look at the state, wait for any change, look again.
    while (process->state() == QProcess::Starting) {
        SignalWait wait;
        wait.on(process.get(), &QProcess::started).on(process.get(), &QProcess::errorOccurred);
        co_await wait.fired();
    }
    // A program that already ran and ended is NotRunning too, so the error is what tells a failed
    // start apart.
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        throw ProcessStartError(startFailure(program, process->errorString()));
    }
    // errorOccurred can fire while the program still runs, so the state alone ends this loop.
    while (process->state() != QProcess::NotRunning) {
        SignalWait wait;
        wait.on(process.get(), &QProcess::finished).on(process.get(), &QProcess::errorOccurred);
        co_await wait.fired();
    }

    ProgramResult result;
    // The exit code means nothing after a crash, so -1 takes its place.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    // QProcess buffers the output as it arrives, so all of it can still be read after the end.
    result.output = QString::fromLocal8Bit(process->readAllStandardOutput());
    co_return result;
}

} // namespace quenrith
