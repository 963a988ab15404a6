#pragma once

#include "support/json.h"

#include <QString>

// Launcher version numbers, the launcher release record ("latest.json" under
// the launcher releases address) and whether this launcher must, may or need
// not be updated.
namespace quenrith {

struct LauncherVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // Exactly three pieces separated by ".", each one or more ASCII digits
    // that fit an int. Signs and white space are refused. Throws FormatError
    // "Not a launcher version: <text>".
    static LauncherVersion parse(QString text);

    // Negative, zero or positive; numeric per piece, so 1.11.3 is newer than
    // 1.9.12.
    int compareTo(const LauncherVersion& other) const;

    // "1.11.3".
    QString toString() const;

    bool operator==(const LauncherVersion&) const = default;
};

struct LauncherRelease {
    // The newest launcher version.
    QString version;
    // The oldest launcher version still allowed; equals version when the
    // record has none.
    QString minimum;

    // DataError when json is not an object, "version" is missing or not text,
    // or "minimum" is present and not text. The texts are not parsed here.
    static LauncherRelease fromJson(const Json& json);
};

enum class UpdateNeed {
    none, // this launcher is current or newer
    wanted, // a newer launcher exists; updating is offered
    required, // this launcher is older than the minimum
};

// "UpdateNeed.none" and so on.
QString toString(UpdateNeed need);

// Compares this launcher's own version (a build constant) with the release.
// Throws FormatError when a version text of the release does not parse.
UpdateNeed updateNeed(const LauncherRelease& release);
UpdateNeed updateNeed(const LauncherRelease& release, const LauncherVersion& own);

} // namespace quenrith
