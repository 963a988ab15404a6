// The sample game the demo publishes: it shows that the launcher handed it a
// session and the server address, checks the session with the account
// server, and exits (0 when the session is valid, 1 otherwise). With a
// display it shows a small window for a few seconds; without one it prints.

#include "session_check.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

using quenrith::sample_game::SessionReport;

bool hasDisplay()
{
#ifdef _WIN32
    return true;
#else
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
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

// A plain window drawn with Qt Gui alone, so the game needs no widget
// toolkit on any platform: the verdict, the report's lines and a Close button.
class ReportWindow : public QRasterWindow {
public:
    explicit ReportWindow(SessionReport report)
        : _report(std::move(report))
    {
        setTitle(QStringLiteral("KORVESSAN (sample game)"));
        resize(560, 220);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0x1d, 0x1f, 0x24));
        painter.setPen(Qt::white);
        QFont heading = painter.font();
        heading.setPointSize(14);
        heading.setBold(true);
        painter.setFont(heading);
        painter.drawText(QPoint(16, 36),
            _report.valid ? QStringLiteral("The launcher started the game")
                          : QStringLiteral("The game could not confirm its session"));
        QFont body = heading;
        body.setPointSize(10);
        body.setBold(false);
        painter.setFont(body);
        int y = 66;
        for (const QString& line : _report.lines) {
            painter.drawText(QPoint(16, y), line);
            y += 20;
        }
        painter.drawRect(closeButton());
        painter.drawText(closeButton(), Qt::AlignCenter, QStringLiteral("Close"));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (closeButton().contains(event->position().toPoint())) {
            close();
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) {
            close();
        }
    }

private:
    QRect closeButton() const { return QRect(width() - 112, height() - 48, 96, 32); }

    SessionReport _report;
};

} // namespace

int main(int argc, char** argv)
{
    const bool display = hasDisplay();
    std::unique_ptr<QCoreApplication> app
        = display ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    std::unique_ptr<ReportWindow> shown;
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
        shown = std::make_unique<ReportWindow>(report);
        shown->show();
        QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, [&] { QCoreApplication::exit(exitCode); });
        QTimer::singleShot(8000, shown.get(), &QWindow::close);
    };
    QTimer::singleShot(0, [&] { run(); });
    app->exec();
    shown.reset();
    return exitCode;
}
