// The system's folder dialog on Linux: the desktop portal's file chooser,
// asked over the session bus. A stand-in portal on the test's own session bus
// answers as a real one does (a request path, then a Response signal there).
#include "app/folder_picker_platform.h"
#include "platform/path_text.h"
#include "support/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quenrith;

namespace {

class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // What the chooser answers: 0 with the folder, 1 for a cancel.
    uint code = 0;
    QString folder;
    QVariantMap asked;
    QString askedTitle;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        Q_UNUSED(parentWindow);
        asked = options;
        askedTitle = title;
        const QString sender
            = QDBusConnection::sessionBus().baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        // The answer comes later, as the player closes the dialog.
        QTimer::singleShot(50, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            if (code == 0) {
                results.insert(QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(folder).toString()});
            }
            response << code << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(path);
    }
};

} // namespace

TEST(FolderPicker, ThePortalsChooserIsAskedFirstWhereThereIsOne)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        GTEST_SKIP() << "no session bus (scripts/test runs the tests with one)";
    }
    StandInPortal portal;
    ASSERT_TRUE(bus.registerObject(
        QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    QQmlEngine engine;
    QQuickView window(&engine, nullptr);
    window.resize(1024, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const FolderPickerPlatform picker(engine, window);

    portal.folder = start.filePath(QStringLiteral("Chosen"));
    const auto picked = quenrith::testing::runTask(
        picker.pickFolder(pathFromUtf8(start.path().toStdString()), QStringLiteral("Use this folder")));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, pathFromUtf8(portal.folder.toStdString()));
    // A folder is asked for, starting where the game folder is, with the
    // launcher's words.
    EXPECT_TRUE(portal.asked.value(QStringLiteral("directory")).toBool());
    EXPECT_EQ(portal.asked.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Use this folder"));
    EXPECT_EQ(portal.asked.value(QStringLiteral("current_folder")).toByteArray(),
        start.path().toUtf8() + QByteArray(1, '\0'));
    EXPECT_EQ(portal.askedTitle, QStringLiteral("Choose the game folder"));

    // The player's cancel in the portal's dialog is a cancel here too.
    portal.code = 1;
    EXPECT_FALSE(quenrith::testing::runTask(
        picker.pickFolder(pathFromUtf8(start.path().toStdString()), QStringLiteral("Use this folder")))
                     .has_value());

    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
}

#include "portal_picker_test.moc"
