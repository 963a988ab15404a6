/*
 * Runs the command line tool: the self-update word hands over to its own entry point, and
 * otherwise the arguments are parsed and the resulting command runs as a coroutine inside the Qt
 * event loop until it ends the loop with its exit code.
 */
#include "platform/memory_reuse.h"
#include "tools/patch/patch_command.h"
#include "tools/patch/self_update_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    quenrith::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArrayView(argv[1]) == "self-update") {
        return quenrith::tools::selfUpdateMain(app);
    }
    QTextStream output(stdout);
    QTextStream errors(stderr);

    quenrith::tools::PatchCommand command;
    try {
        command = quenrith::tools::parsePatchCommand(app.arguments().mid(1));
    } catch (const quenrith::tools::UsageError& error) {
        errors << error.what() << "\n\n" << quenrith::tools::patchUsage();
        return 2;
    }
    int exitCode = 1;
    // Everything comes in as parameters, because a coroutine keeps its parameters but not the
    // captures of its lambda.
    auto task = [](quenrith::tools::PatchCommand command, QTextStream* output, QTextStream* errors,
                    int* exitCode) -> QCoro::Task<void> {
        *exitCode = co_await quenrith::tools::runPatchCommand(std::move(command), output, errors);
        QCoreApplication::exit(*exitCode);
    };
    // Started from the event loop, so that exit() above always has a loop to end.
    QTimer::singleShot(0, [&] { task(command, &output, &errors, &exitCode); });
    app.exec();
    return exitCode;
}
