// Makes the application object as the launcher program does and prints what
// Qt took from the command line: the platform, the layout direction and the
// arguments it kept.
#include "app/launcher_app.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    quenrith::ApplicationArguments arguments;
    const QGuiApplication application(arguments.count(), arguments.values());
    std::printf("%s %s %lld\n", qPrintable(QGuiApplication::platformName()),
        QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr",
        static_cast<long long>(QCoreApplication::arguments().size()));
    return 0;
}
