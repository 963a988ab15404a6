/*
 * Turns samples of bytes done over time into a speed and a time left, then into the text for them.
 * add() keeps a short sliding run of samples, estimate() compares only its oldest and newest, and
 * roundTimeLeft() coarsens the result before the describe functions pick a unit and wording.
 */
#include "patch/download_speed.h"

#include <algorithm>
#include <cmath>

namespace quenrith {

using std::chrono::microseconds;

namespace {

// Far beyond any real download, yet small enough that rounding up to
// whole minutes cannot overflow: a huge total at 1 byte per second must
// not turn into an out-of-range conversion.
constexpr double longestTimeLeft = 1e17; // microseconds, about 3,000 years

} // namespace

void DownloadSpeed::add(std::int64_t done, microseconds at)
{
    if (!_samples.empty() && (done < _samples.back().done || at < _samples.back().at)) {
        _samples.clear();
    }
    _samples.push_back(Sample{at, done});
    // Drops the front only while the next sample is itself at least window old, so the span still
    // covers the window: with samples each second, the one at 6 s drops 0 s and keeps 1 s. Two
    // samples stay even after a long gap.
    while (_samples.size() >= 3 && at - _samples[1].at >= window) {
        _samples.pop_front();
    }
}

void DownloadSpeed::reset()
{
    _samples.clear();
}

SpeedEstimate DownloadSpeed::estimate(std::int64_t total) const
{
    if (_samples.size() < 2) {
        return {};
    }
    const Sample& oldest = _samples.front();
    const Sample& newest = _samples.back();
    const microseconds span = newest.at - oldest.at;
    if (span < warmUp) {
        return {};
    }
    const double speed = static_cast<double>(newest.done - oldest.done) * 1e6 / static_cast<double>(span.count());
    // Also keeps the division below away from zero. Under a full window, too few bytes still
    // counts as measuring, not as stalled.
    if (speed < 1) {
        if (span < window) {
            return {};
        }
        return SpeedEstimate{0.0, std::nullopt};
    }
    // More bytes done than total gives zero left, not a negative time.
    const std::int64_t left = std::max<std::int64_t>(0, std::min(total - newest.done, total));
    const double exact = std::ceil(static_cast<double>(left) * 1e6 / speed);
    const microseconds timeLeft(static_cast<std::int64_t>(std::min(exact, longestTimeLeft)));
    return SpeedEstimate{speed, roundTimeLeft(timeLeft)};
}

microseconds roundTimeLeft(microseconds duration)
{
    using std::chrono::seconds;
    if (duration <= microseconds::zero()) {
        return microseconds::zero();
    }
    // Rounding to seconds comes first and picks the step: 59.5 s becomes 60 and stays one minute,
    // while 60.2 s becomes 61 and then 120.
    const std::int64_t whole = std::chrono::ceil<seconds>(duration).count();
    const std::int64_t step = whole < 60 ? 5 : 60;
    return seconds((whole + step - 1) / step * step);
}

QString describeRate(const AppLocalizations& texts, const SpeedEstimate& estimate)
{
    if (!estimate.bytesPerSecond) {
        return texts.measuringSpeed();
    }
    // Tested after the speed, since a measuring estimate has no time left either.
    if (!estimate.timeLeft) {
        return texts.waitingForData();
    }
    return texts.downloadRate(
        describeSpeed(texts, *estimate.bytesPerSecond), describeTimeLeft(texts, *estimate.timeLeft));
}

QString describeSpeed(const AppLocalizations& texts, double bytesPerSecond)
{
    // std::round goes halves away from zero; the comparison comes before any
    // conversion to an integer so that no speed can overflow it.
    const double kilobytes = std::round(bytesPerSecond / 1000);
    // Compares the rounded value, so 999,600 bytes per second goes on to megabytes instead of
    // showing 1000 kilobytes.
    if (kilobytes < 1000) {
        return texts.downloadSpeedKilobytes(static_cast<std::int64_t>(std::max(kilobytes, 1.0)));
    }
    return texts.downloadSpeed(bytesPerSecond / 1e6);
}

QString describeTimeLeft(const AppLocalizations& texts, microseconds duration)
{
    using namespace std::chrono;
    const std::int64_t minutes = duration_cast<std::chrono::minutes>(duration).count();
    if (minutes == 0) {
        return texts.timeLeftSeconds(duration_cast<seconds>(duration).count());
    }
    const std::int64_t hours = duration_cast<std::chrono::hours>(duration).count();
    if (hours == 0) {
        return texts.timeLeftMinutes(minutes);
    }
    const std::int64_t rest = minutes % 60;
    if (rest == 0) {
        return texts.timeLeftHoursOnly(hours);
    }
    return texts.timeLeftHours(hours, rest);
}

} // namespace quenrith
