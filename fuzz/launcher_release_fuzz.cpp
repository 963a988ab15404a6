// The launcher release record ("latest.json") against any text, read as the
// self-updater reads it: parseJson, LauncherRelease::fromJson, updateNeed.
// Contract:
// - the text is refused only with FormatError (not JSON, or a version text
//   that does not parse) or DataError (not an object, "version" missing or
//   not text, "minimum" not text);
// - a read record carries the document's "version", and its "minimum" or,
//   when that is absent, the version again;
// - a version text parses exactly when it is three runs of ASCII digits
//   joined by "." with each run within int (checked here by hand), and then
//   prints back to the same numbers;
// - the need follows the rule: required when this launcher is older than the
//   minimum, else wanted when it is older than the version, else none.
#include "contract.h"
#include "fuzz_targets.h"
#include "self_update/launcher_version.h"
#include "support/build_config.h"
#include "support/errors.h"
#include "support/json.h"

#include <limits>
#include <optional>
#include <tuple>

namespace {

using namespace quenrith;
using fuzz::require;

// The three numbers of a version text, read by the rule's words.
std::optional<LauncherVersion> versionByHand(const QString& text)
{
    int numbers[3] = {0, 0, 0};
    int piece = 0;
    qsizetype digits = 0;
    long long value = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (digits == 0 || piece == 2) {
                return std::nullopt;
            }
            numbers[piece++] = static_cast<int>(value);
            digits = 0;
            value = 0;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            value = value * 10 + (c.unicode() - u'0');
            ++digits;
            if (value > std::numeric_limits<int>::max()) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || piece != 2) {
        return std::nullopt;
    }
    numbers[2] = static_cast<int>(value);
    return LauncherVersion{numbers[0], numbers[1], numbers[2]};
}

std::optional<LauncherVersion> parsedVersion(const QString& text)
{
    try {
        const LauncherVersion version = LauncherVersion::parse(text);
        require(LauncherVersion::parse(version.toString()) == version, "a version that does not print back");
        return version;
    } catch (const FormatError& e) {
        require(std::string_view(e.what()).starts_with("Not a launcher version: "),
            "a version refused with another message");
        return std::nullopt;
    }
}

bool older(const LauncherVersion& a, const LauncherVersion& b)
{
    return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

} // namespace

int quenrith::fuzz::launcherRelease(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = textOf(data, size);
    Json document;
    try {
        document = parseJson(text);
    } catch (const FormatError&) {
        return 0;
    }
    LauncherRelease release;
    try {
        release = LauncherRelease::fromJson(document);
    } catch (const DataError&) {
        const bool wellShaped = document.is_object() && document.contains("version")
            && document.at("version").is_string()
            && (!document.contains("minimum") || document.at("minimum").is_string()
                || document.at("minimum").is_null());
        require(!wellShaped, "a well-shaped release record refused");
        return 0;
    }
    require(release.version.toStdString() == document.at("version").get<std::string>(),
        "a release version that differs from the record");
    const auto minimum = document.find("minimum");
    const bool hasMinimum = minimum != document.end() && !minimum->is_null();
    require(release.minimum == (hasMinimum ? QString::fromStdString(minimum->get<std::string>()) : release.version),
        "a release minimum that differs from the record");

    const std::optional<LauncherVersion> version = parsedVersion(release.version);
    const std::optional<LauncherVersion> least = parsedVersion(release.minimum);
    require(version == versionByHand(release.version) && least == versionByHand(release.minimum),
        "a version text read otherwise than by the rule");

    const LauncherVersion own = LauncherVersion::parse(QString::fromUtf8(build::launcherVersion));
    std::optional<UpdateNeed> need;
    try {
        need = updateNeed(release);
    } catch (const FormatError&) {
        require(!least || (!older(own, *least) && !version), "a release refused although its versions decide");
        return 0;
    }
    // The version is read only when the minimum does not already require
    // an update.
    require(least.has_value(), "a need computed from a minimum that does not parse");
    if (older(own, *least)) {
        require(*need == UpdateNeed::required, "no update required below the minimum");
        return 0;
    }
    require(version.has_value(), "a need computed from a version that does not parse");
    require(*need == (older(own, *version) ? UpdateNeed::wanted : UpdateNeed::none), "an update need against the rule");
    return 0;
}
