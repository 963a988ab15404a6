/*
 * Turns a server address into a checked base, then derives the release folders from it by relative
 * resolution. fromUrl rejects a bad address by throwing, and the folder layout is chosen at
 * compile time.
 */
#include "platform/launcher_config.h"

#include "support/build_config.h"
#include "support/errors.h"
#include "support/http_client.h"

namespace quenrith {

LauncherConfig LauncherConfig::fromUrl(QString address)
{
    // Resolution drops whatever follows the last slash: from "/game/" the reference "launcher/"
    // gives "/game/launcher/", but from "/game" it would give "/launcher/".
    const QString text = address.endsWith(QLatin1Char('/')) ? address : address + QLatin1Char('/');
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        throw FormatError(url.errorString().toStdString());
    }
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https");
    const bool localPlain = scheme == QLatin1String("http") && isLoopbackHost(url.host());
    if (!secure && !localPlain) {
        throw FormatError("The patch address must use https: " + address.toStdString());
    }
    return LauncherConfig{url};
}

QString LauncherConfig::builtInBaseUrl()
{
    return QString::fromUtf8(build::serverBaseUrl);
}

QUrl LauncherConfig::resolve(const QString& reference) const
{
    return baseUrl.resolved(QUrl(reference));
}

QUrl LauncherConfig::gameReleases() const
{
#ifdef Q_OS_WIN
    return baseUrl;
#else
    return resolve(releasePlatform() + QLatin1Char('/'));
#endif
}

QUrl LauncherConfig::launcherReleases() const
{
#ifdef Q_OS_WIN
    return resolve(QStringLiteral("launcher/"));
#else
    return resolve(QStringLiteral("launcher/") + releasePlatform() + QLatin1Char('/'));
#endif
}

QString releasePlatform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace quenrith
