#include "platform/launcher_config.h"

#include "support/build_config.h"
#include "support/errors.h"

namespace quenrith {

namespace {

// QUrl hands scheme and host back lower-cased and IPv6 hosts without
// their brackets, so plain comparisons suffice.
bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

} // namespace

LauncherConfig LauncherConfig::fromUrl(QString address)
{
    const QString text = address.endsWith(QLatin1Char('/')) ? address : address + QLatin1Char('/');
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
