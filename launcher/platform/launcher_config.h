#pragma once

#include <QString>
#include <QUrl>

// The checked server base address. Every server address (account API, game
// data, news, patch files, launcher releases) is a relative reference resolved
// against it, so the address always ends in "/" and a reference such as
// "auth/login" lands below its path instead of replacing the last segment.
namespace quenrith {

struct LauncherConfig {
    // Absolute; scheme "https", or "http" for a loopback host; ends in "/".
    QUrl baseUrl;

    // Checks an address and appends "/" when it lacks one. A port, path or
    // query stays as given. Throws FormatError when the text is not a valid
    // URI, or "The patch address must use https: <address>" when it is plain
    // http to any host other than "localhost", "127.0.0.1" or "::1", or uses
    // another scheme.
    static LauncherConfig fromUrl(QString address);

    // The address built into the launcher; start-up passes it to fromUrl.
    static QString builtInBaseUrl();

    // reference resolved against baseUrl (RFC 3986 reference resolution).
    QUrl resolve(const QString& reference) const;

    // Where this build's releases live. A Windows build reads the game's
    // releases at the base address and its own under "launcher/"; any other
    // build reads the same layout beneath a folder named after its platform
    // ("linux/", "launcher/linux/"), so one server serves every platform and
    // the account API stays where it is.
    QUrl gameReleases() const;
    QUrl launcherReleases() const;
};

// The platform named in the manifests this build installs: "windows" or
// "linux". A release signed for another platform is refused.
QString releasePlatform();

} // namespace quenrith
