// ui_bench [runs]: start-up to first frame and idle memory of the launcher
// against a minimal QML window, each in fresh processes, alternating; then
// frame intervals of the screen while a 1 GiB download's progress is fed at
// the controller's pace. Prints ratios against the minimal window. Uses the
// platform in QT_QPA_PLATFORM (offscreen if unset) and Qt's default renderer
// unless QT_QUICK_BACKEND says otherwise.
//
// The launcher child is the program's own start: LauncherApp with its fonts,
// scene and controller. Its server address is a closed port on 127.0.0.1 and
// its token store is in memory, so start-up ends on the login form quickly
// and without a keyring; the memory figure is taken there, idle.
#include "account/fake_token_storage.h"
#include "app/launcher_app.h"
#include "flow/launcher_screen_state.h"
#include "flow/screen_snapshot.h"
#include "l10n/app_localizations.h"
#include "ui/fonts.h"
#include "ui/screen_bridge.h"
#include "ui/screen_window.h"
#include "view/build.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenrith;

namespace {

constexpr std::int64_t gibibyte = 1LL << 30;

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

const AppLocalizations& texts()
{
    static const auto catalogue = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *catalogue;
}

void reportWhenIdle()
{
    QTimer::singleShot(1000, [] {
        std::printf("rss %ld\n", residentKiB());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

// Child: starts the launcher as the program does, reports "frame <ms since
// main>" after its first frame and "rss <KiB>" once it has sat on the login
// form for a second, then quits.
int launcherChild(QElapsedTimer& sinceMain)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    ScreenDependencies dependencies;
    dependencies.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    dependencies.tokenStorage = std::make_shared<quenrith::testing::FakeTokenStorage>();
    dependencies.endProcess = [](int) {};
    LauncherApp app(dependencies);
    QObject::connect(&app.bridge(), &ui::ScreenBridge::screenChanged, &app, [&app] {
        if (app.bridge().screen().value(QStringLiteral("view")).toString() == QStringLiteral("loginForm")) {
            QObject::disconnect(&app.bridge(), &ui::ScreenBridge::screenChanged, &app, nullptr);
            reportWhenIdle();
        }
    });
    if (startLauncherApp(app) != 0) {
        return 1;
    }
    // The window is shown; its first frame is drawn from the event loop.
    QObject::connect(
        &app.window(), &QQuickWindow::frameSwapped, &app,
        [&sinceMain] {
            std::printf("frame %.2f\n", sinceMain.nsecsElapsed() / 1e6);
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    return QGuiApplication::exec();
}

// Child: the minimal window, one rectangle; reports as launcherChild does,
// idle after its first frame.
int minimalChild(QElapsedTimer& sinceMain)
{
    auto window = std::make_unique<QQuickView>();
    window->setGeometry(10, 10, 1280, 720);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    QFile::remove(QStringLiteral("/tmp/ui_bench_minimal.qml"));
    QFile qml(QStringLiteral("/tmp/ui_bench_minimal.qml"));
    if (!qml.open(QIODevice::WriteOnly)) {
        return 1;
    }
    qml.write("import QtQuick\nRectangle { color: \"#0A121C\" }\n");
    qml.close();
    window->setSource(QUrl::fromLocalFile(qml.fileName()));
    QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(),
        [&sinceMain] {
            std::printf("frame %.2f\n", sinceMain.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            reportWhenIdle();
        },
        Qt::SingleShotConnection);
    window->show();
    return QGuiApplication::exec();
}

struct ChildResult {
    double firstFrameMs = 0; // from process start as the parent saw it
    long rssKiB = 0;
};

ChildResult runChild(const QString& mode)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {mode});
    ChildResult result;
    bool framed = false;
    while (process.state() != QProcess::NotRunning || process.canReadLine()) {
        if (!process.canReadLine() && !process.waitForReadyRead(10'000)) {
            break;
        }
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("frame ") && !framed) {
                result.firstFrameMs = clock.nsecsElapsed() / 1e6;
                framed = true;
            } else if (line.startsWith("rss ")) {
                result.rssKiB = line.mid(4).toLong();
            }
        }
    }
    process.waitForFinished();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Feeds a 1 GiB download at 100 MB/s: byte counts every 10 ms rebuild the
// screen at most every 100 ms (the controller's throttle), the speed tick
// every second; a steady 60 Hz redraw request stands for the animations.
// Returns the intervals between drawn frames in ms; `updates` gets the time
// each progress update took on the UI thread (model, QML bindings, layout).
std::vector<double> frameIntervals(std::vector<double>& updates)
{
    ui::ScreenBridge bridge;
    ScreenSnapshot s;
    s.stage = Stage::downloading;
    s.launcherVersion = QStringLiteral("1.11.3");
    s.bytesTotal = gibibyte;
    s.fileCount = 1200;
    bridge.show(view::build(s, texts()));
    ScreenWindow window(bridge);
    if (!window.load()) {
        return {};
    }
    window.show();

    std::vector<double> intervals;
    QElapsedTimer frames;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (frames.isValid()) {
            intervals.push_back(frames.nsecsElapsed() / 1e6);
        }
        frames.start();
    });
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, &window, [&window] { window.update(); });
    redraw.start(16);

    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    QTimer feed;
    constexpr std::int64_t bytesPerTick = 1'000'000; // 100 MB/s at 10 ms
    QObject::connect(&feed, &QTimer::timeout, &window, [&] {
        s.latestBytes = std::min(s.bytesTotal, s.latestBytes + bytesPerTick);
        if (sinceRepaint.elapsed() >= 100 || s.latestBytes == s.bytesTotal) {
            sinceRepaint.restart();
            s.bytesDone = s.latestBytes;
            s.fileNumber = 1 + s.bytesDone * (s.fileCount - 1) / s.bytesTotal;
            s.estimate = SpeedEstimate{1e8, std::chrono::seconds((s.bytesTotal - s.bytesDone) / 100'000'000)};
            QElapsedTimer update;
            update.start();
            bridge.show(view::build(s, texts()));
            updates.push_back(update.nsecsElapsed() / 1e6);
        }
        if (s.latestBytes == s.bytesTotal) {
            QCoreApplication::quit();
        }
    });
    feed.start(10);
    QGuiApplication::exec();
    return intervals;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1 && args[1] == QStringLiteral("--launcher")) {
        return launcherChild(sinceMain);
    }
    if (args.size() > 1 && args[1] == QStringLiteral("--minimal")) {
        return minimalChild(sinceMain);
    }
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;

    std::vector<double> launcherStart, minimalStart, launcherRss, minimalRss;
    for (int i = 0; i < runs; ++i) {
        const ChildResult m = runChild(QStringLiteral("--minimal"));
        const ChildResult l = runChild(QStringLiteral("--launcher"));
        minimalStart.push_back(m.firstFrameMs);
        launcherStart.push_back(l.firstFrameMs);
        minimalRss.push_back(m.rssKiB);
        launcherRss.push_back(l.rssKiB);
    }
    const double ls = median(launcherStart), ms = median(minimalStart);
    std::printf(
        "start to first frame (median of %d): launcher %.1f ms, minimal window %.1f ms, ratio %.2f (goal <= 1.5)\n",
        runs, ls, ms, ls / ms);
    const double lr = median(launcherRss), mr = median(minimalRss);
    std::printf("idle resident memory: launcher on the login form %.1f MiB, minimal window %.1f MiB, ratio %.2f\n",
        lr / 1024, mr / 1024, lr / mr);

    loadLauncherFonts();
    std::vector<double> updates;
    std::vector<double> intervals = frameIntervals(updates);
    if (intervals.empty()) {
        std::printf("frame intervals: no frames\n");
        return 1;
    }
    std::sort(intervals.begin(), intervals.end());
    const double p95 = intervals[intervals.size() * 95 / 100];
    std::printf("frame intervals over a 1 GiB download (%zu frames): median %.1f ms, p95 %.1f ms (goal <= 20), "
                "max %.1f ms (goal <= 50)\n",
        intervals.size(), intervals[intervals.size() / 2], p95, intervals.back());
    std::sort(updates.begin(), updates.end());
    if (!updates.empty()) {
        std::printf("one progress update on the UI thread (%zu updates): median %.2f ms, max %.2f ms\n", updates.size(),
            updates[updates.size() / 2], updates.back());
    }
    return 0;
}
