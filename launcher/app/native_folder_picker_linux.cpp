/*
 * Asks the desktop portal over the session bus for a folder and turns its reply into a
 * NativeFolderAnswer. The portal answers in two steps: the method call returns only the path of a
 * request object, and the player's choice comes later as a signal on that path. The coroutine
 * suspends for each step in turn, while a PortalRequest it owns catches the signal and keeps it
 * until the coroutine reads it. A missing bus or a failed call gives an unanswered result; once a
 * response has come, the result counts as answered, with or without a folder.
 */
#include "app/native_folder_picker.h"

#include "platform/path_text.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

namespace quenrith {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Receives the Response signal of one portal request.
class PortalRequest : public QObject {
    Q_OBJECT

public:
    // Empty until a response comes. Keeping it here, not only signalling it, lets the coroutine
    // find a response that came while it was waiting for something else.
    std::optional<std::pair<uint, QVariantMap>> given;

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        // The first response wins; a later one wakes the waiter but can't change the stored
        // result.
        if (!given) {
            given = std::pair(code, results);
        }
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

bool listen(QDBusConnection& bus, const QString& path, PortalRequest* request)
{
    return bus.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"), request, SLOT(response(uint, QVariantMap)));
}

// The arguments must match those in listen exactly, or the connection stays in place.
void stopListening(QDBusConnection& bus, const QString& path, PortalRequest* request)
{
    bus.disconnect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
        request, SLOT(response(uint, QVariantMap)));
}

} // namespace

QCoro::Task<NativeFolderAnswer> pickFolderNatively(
    std::filesystem::path startFolder, QString title, QString acceptLabel, quintptr window)
{
    // An X11 window is named to the portal; others are left unnamed.
    const QString parentWindow = window != 0 && QGuiApplication::platformName() == QLatin1String("xcb")
        ? QStringLiteral("x11:%1").arg(window, 0, 16)
        : QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return NativeFolderAnswer{};
    }
    // The request's path is known before the call, so its answer can't come
    // before anyone listens (the portal's documented way).
    const QString token = QStringLiteral("quenrith%1").arg(QRandomGenerator::global()->generate());
    // The bus name loses its leading colon and its dots become underscores: ":1.42" gives "1_42"
    // in the request path.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString requestPath = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto request = std::make_unique<PortalRequest>();
    listen(bus, requestPath, request.get());

    // Sent as a byte array, not as a QString, which D-Bus would carry as a string type.
    QByteArray current = utf8Of(startFolder).c_str();
    current.append('\0'); // a byte string ending in NUL, as the portal asks
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    call << parentWindow << title
         << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("accept_label"), acceptLabel},
                {QStringLiteral("modal"), true}, {QStringLiteral("directory"), true},
                {QStringLiteral("current_folder"), current}};
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    if (!watcher.isFinished()) {
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusPendingReply<QDBusObjectPath> reply = watcher;
    if (reply.isError()) {
        // No portal, or one without a file chooser.
        stopListening(bus, requestPath, request.get());
        co_return NativeFolderAnswer{};
    }
    // An older portal names its own request path.
    if (reply.value().path() != requestPath) {
        stopListening(bus, requestPath, request.get());
        requestPath = reply.value().path();
        listen(bus, requestPath, request.get());
    }
    // The response may have come before the method's reply was handled. Its signal is then already
    // spent, and waiting for it here would never end.
    if (!request->given) {
        co_await qCoro(request.get(), &PortalRequest::answered);
    }
    stopListening(bus, requestPath, request.get());

    const auto [code, results] = *request->given;
    NativeFolderAnswer answer{.answered = true, .folder = std::nullopt};
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // A code other than 0, an empty list or an address that is not a local file leaves the folder
    // empty, which the caller reads as a cancel.
    if (code == 0 && !uris.isEmpty()) {
        const QUrl folder(uris.front());
        if (folder.isLocalFile()) {
            answer.folder = pathFromUtf8(folder.toLocalFile().toStdString());
        }
    }
    co_return answer;
}

} // namespace quenrith

#include "native_folder_picker_linux.moc"
