// The sample game the demo publishes: it shows that the launcher handed it a
// session and the server address, checks the session with the account
// server, and exits (0 when the session is valid, 1 otherwise). With a
// display it shows a small window for a few seconds; without one it prints.

#include "session_check.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

using quenrith::sample_game::SessionReport;

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Tests start the game through the launcher and read its verdict here.
void writeReport(const SessionReport& report)
{
    const QString path = qEnvironmentVariable("QUENRITH_SAMPLE_GAME_REPORT");
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write((report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
}

std::unique_ptr<QWidget> window(const SessionReport& report)
{
    auto shown = std::make_unique<QWidget>();
    shown->setWindowTitle(QStringLiteral("KORVESSAN (sample game)"));
    auto* layout = new QVBoxLayout(shown.get());
    auto* title = new QLabel(report.valid ? QStringLiteral("<h2>The launcher started the game</h2>")
                                          : QStringLiteral("<h2>The game could not confirm its session</h2>"));
    layout->addWidget(title);
    for (const QString& line : report.lines) {
        layout->addWidget(new QLabel(line));
    }
    auto* close = new QPushButton(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, shown.get(), &QWidget::close);
    layout->addWidget(close);
    shown->resize(560, 220);
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    const bool display = hasDisplay();
    std::unique_ptr<QCoreApplication> app
        = display ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    std::unique_ptr<QWidget> shown;
    int exitCode = 1;
    auto run = [&]() -> QCoro::Task<void> {
        const SessionReport report = co_await quenrith::sample_game::checkSession();
        exitCode = report.valid ? 0 : 1;
        writeReport(report);
        for (const QString& line : report.lines) {
            std::printf("%s\n", line.toUtf8().constData());
        }
        std::fflush(stdout);
        if (!display) {
            QCoreApplication::exit(exitCode);
            co_return;
        }
        shown = window(report);
        shown->show();
        QObject::connect(qApp, &QApplication::lastWindowClosed, [&] { QCoreApplication::exit(exitCode); });
        QTimer::singleShot(8000, shown.get(), &QWidget::close);
    };
    QTimer::singleShot(0, [&] { run(); });
    app->exec();
    shown.reset();
    return exitCode;
}
