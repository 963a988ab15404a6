/*
 * Parses three-part launcher versions, orders them, and decides whether the running launcher may,
 * should or must be replaced. LauncherRelease keeps its versions as text; they are parsed in
 * updateNeed, so a malformed one throws there and not in fromJson. The one-argument updateNeed
 * supplies the version built into the program.
 */
#include "self_update/launcher_version.h"

#include "support/build_config.h"
#include "support/errors.h"

#include <QStringList>

#include <limits>

namespace quenrith {

namespace {

[[noreturn]] void notAVersion(const QString& text)
{
    throw FormatError("Not a launcher version: " + text.toStdString());
}

// One or more ASCII digits and nothing else; anything else, or a value
// beyond int, is not a version piece.
int parsePiece(const QString& piece, const QString& text)
{
    if (piece.isEmpty()) {
        notAVersion(text);
    }
    long long value = 0;
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            notAVersion(text);
        }
        // The limit is tested after each digit, so value is at most 2147483647 before this line
        // and 21474836479 after it, far from overflowing long long.
        value = value * 10 + (c.unicode() - '0');
        if (value > std::numeric_limits<int>::max()) {
            notAVersion(text);
        }
    }
    return static_cast<int>(value);
}

} // namespace

LauncherVersion LauncherVersion::parse(QString text)
{
    // Empty pieces are kept, so "1..3" and "1.2." fail in parsePiece.
    const QStringList pieces = text.split(QLatin1Char('.'));
    // Every piece is read first, so "1.x" fails on its piece like "1.x.3".
    QList<int> numbers;
    for (const QString& piece : pieces) {
        numbers.append(parsePiece(piece, text));
    }
    if (numbers.size() != 3) {
        notAVersion(text);
    }
    return LauncherVersion{numbers[0], numbers[1], numbers[2]};
}

int LauncherVersion::compareTo(const LauncherVersion& other) const
{
    // Compared as numbers: 1.10.0 comes after 1.9.0, though as text it would sort before it.
    if (major != other.major) {
        return major < other.major ? -1 : 1;
    }
    if (minor != other.minor) {
        return minor < other.minor ? -1 : 1;
    }
    if (patch != other.patch) {
        return patch < other.patch ? -1 : 1;
    }
    return 0;
}

QString LauncherVersion::toString() const
{
    return QString::number(major) + QLatin1Char('.') + QString::number(minor) + QLatin1Char('.')
        + QString::number(patch);
}

LauncherRelease LauncherRelease::fromJson(const Json& json)
{
    const QString version = QString::fromStdString(stringAt(asObject(json), "version"));
    const std::optional<std::string> minimum = optionalStringAt(json, "minimum");
    // Without a minimum the release itself is the minimum, so any older launcher gets required and
    // never wanted.
    return LauncherRelease{version, minimum ? QString::fromStdString(*minimum) : version};
}

QString toString(UpdateNeed need)
{
    switch (need) {
    case UpdateNeed::none:
        return QStringLiteral("UpdateNeed.none");
    case UpdateNeed::wanted:
        return QStringLiteral("UpdateNeed.wanted");
    case UpdateNeed::required:
        return QStringLiteral("UpdateNeed.required");
    }
    throw DataError("Unknown UpdateNeed value");
}

UpdateNeed updateNeed(const LauncherRelease& release)
{
    return updateNeed(release, LauncherVersion::parse(QString::fromUtf8(build::launcherVersion)));
}

UpdateNeed updateNeed(const LauncherRelease& release, const LauncherVersion& own)
{
    // The minimum goes first because a launcher below it is usually below the version too. With
    // minimum 1.2.0 and version 1.4.0, 1.1.0 gives required, 1.3.0 wanted and 1.4.0 none.
    if (own.compareTo(LauncherVersion::parse(release.minimum)) < 0) {
        return UpdateNeed::required;
    }
    if (own.compareTo(LauncherVersion::parse(release.version)) < 0) {
        return UpdateNeed::wanted;
    }
    return UpdateNeed::none;
}

} // namespace quenrith
