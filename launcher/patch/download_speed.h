#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

// The download speed and time left shown on the progress line. The launcher
// flow feeds DownloadSpeed samples of (bytes done, time since the download
// started) about once a second and asks it for an estimate; the describe
// functions turn an estimate into the catalogue's texts.
namespace quenrith {

// Three kinds: measuring (both empty), stalled (bytesPerSecond 0, no
// timeLeft) and measured (both present, bytesPerSecond at least 1).
struct SpeedEstimate {
    std::optional<double> bytesPerSecond;
    // Already passed through roundTimeLeft.
    std::optional<std::chrono::microseconds> timeLeft;

    bool operator==(const SpeedEstimate&) const = default;
};

class DownloadSpeed {
public:
    // How far back the meter looks.
    static constexpr std::chrono::microseconds window = std::chrono::seconds(5);
    // The shortest span of samples that gives a speed.
    static constexpr std::chrono::microseconds warmUp = std::chrono::milliseconds(1500);

    struct Sample {
        std::chrono::microseconds at;
        std::int64_t done;

        bool operator==(const Sample&) const = default;
    };

    // A sample whose bytes or time go backwards starts the measurement over.
    void add(std::int64_t done, std::chrono::microseconds at);
    void reset();
    // total: the bytes expected in all.
    SpeedEstimate estimate(std::int64_t total) const;

    // Oldest first: the newest samples plus one at or just beyond window back.
    const std::deque<Sample>& samples() const { return _samples; }

private:
    std::deque<Sample> _samples;
};

// Rounds up: to whole 5 seconds below a minute, to whole minutes from a
// minute on; zero or less gives zero.
std::chrono::microseconds roundTimeLeft(std::chrono::microseconds duration);

// "Measuring speed", "Waiting for data", or "<speed> | <time left>".
QString describeRate(const AppLocalizations& texts, const SpeedEstimate& estimate);
// Decimal units: whole KB/s (at least 1) below 1,000 KB/s, MB/s with one
// decimal from there on.
QString describeSpeed(const AppLocalizations& texts, double bytesPerSecond);
// Seconds below a minute, minutes below an hour, then hours and minutes.
QString describeTimeLeft(const AppLocalizations& texts, std::chrono::microseconds duration);

} // namespace quenrith
