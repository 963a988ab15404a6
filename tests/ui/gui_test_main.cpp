#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

// The screen's tests draw the real QML without a display: the offscreen
// platform and Qt Quick's software renderer (no GPU, no shaders), as on a
// build machine.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
