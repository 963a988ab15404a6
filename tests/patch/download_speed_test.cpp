/*
 * Feeds hand-made samples of bytes done and elapsed time to a speed meter, then follows its
 * estimate through rounding to the English text. The time comes in with each sample, so no test
 * waits on a real clock. Tables check the estimate, the rounding of the time left and the wording
 * of speed and time apart from each other. The last tests join them, because the text for a rate
 * depends on which parts of the estimate are present.
 */
#include "l10n/app_localizations_en.h"
#include "patch/download_speed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using quenrith::AppLocalizationsEn;
using quenrith::DownloadSpeed;
using quenrith::SpeedEstimate;
using std::chrono::microseconds;

namespace quenrith {

// Stands in the namespace of SpeedEstimate, where argument-dependent lookup lets GoogleTest find
// it; from the unnamed namespace below it would not be found.
void PrintTo(const SpeedEstimate& estimate, std::ostream* out)
{
    *out << "{speed ";
    if (estimate.bytesPerSecond) {
        *out << *estimate.bytesPerSecond;
    } else {
        *out << "none";
    }
    *out << ", left ";
    if (estimate.timeLeft) {
        *out << estimate.timeLeft->count() << " us";
    } else {
        *out << "none";
    }
    *out << "}";
}

} // namespace quenrith

namespace {

// Rounds to the nearest microsecond instead of truncating, so 1.499999 becomes 1,499,999 even if
// the product falls just short of it.
microseconds secondsAt(double seconds)
{
    return microseconds(std::llround(seconds * 1e6));
}

// No speed at all, which is not the same as the zero speed of a stalled download: describeRate
// words the two differently.
const SpeedEstimate measuring{};
const SpeedEstimate stalled{0.0, std::nullopt};

// The seconds left are given as already rounded by the meter, because estimates are compared
// whole.
SpeedEstimate measured(double bytesPerSecond, double secondsLeft)
{
    return SpeedEstimate{bytesPerSecond, secondsAt(secondsLeft)};
}

struct MeterCase {
    const char* name;
    std::vector<std::pair<double, std::int64_t>> samples; // (seconds, bytes done)
    std::int64_t total;
    SpeedEstimate expected;
};

// Lets a failing row print as its name rather than as a dump of its bytes.
void PrintTo(const MeterCase& row, std::ostream* out)
{
    *out << row.name;
}

class Meter : public ::testing::TestWithParam<MeterCase> { };

TEST_P(Meter, Estimates)
{
    DownloadSpeed meter;
    meter.add(999, secondsAt(100)); // left over from an earlier download
    meter.reset();
    // Rows list the time first, add() takes the bytes first, so the two swap places here.
    for (const auto& [at, done] : GetParam().samples) {
        meter.add(done, secondsAt(at));
    }
    EXPECT_EQ(meter.estimate(GetParam().total), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Meter,
    ::testing::Values(MeterCase{"OneSample", {{0, 0}}, 10'000'000, measuring},
        MeterCase{"SpanBelowWarmUp", {{0, 0}, {1, 1'000'000}}, 10'000'000, measuring},
        MeterCase{"SpanJustBelowWarmUp", {{0, 0}, {1.499999, 1'000'000}}, 10'000'000, measuring},
        MeterCase{"OneMegabytePerSecond", {{0, 0}, {1, 1'000'000}, {2, 2'000'000}}, 10'000'000, measured(1e6, 10)},
        MeterCase{"WarmUpReached", {{0, 0}, {1.5, 3'000'000}}, 10'000'000, measured(2e6, 5)},
        MeterCase{"NoGainForSixSecondsIsStalled", {{0, 0}, {6, 0}}, 10'000'000, stalled},
        MeterCase{"NoGainForThreeSecondsIsMeasuring", {{0, 0}, {3, 0}}, 10'000'000, measuring},
        MeterCase{"BelowOneBytePerSecondIsStalled", {{0, 0}, {6, 5}}, 10'000'000, stalled},
        MeterCase{"BytesBackwardsStartsOver", {{0, 0}, {1, 1'000'000}, {2, 2'000'000}, {3, 1'500'000}}, 10'000'000,
            measuring},
        MeterCase{"TimeBackwardsStartsOver", {{0, 0}, {2, 2'000'000}, {1, 2'500'000}}, 10'000'000, measuring},
        MeterCase{"DoneBeyondTotalLeavesNothing", {{0, 0}, {2, 4'000'000}}, 3'000'000, measured(2e6, 0)},
        MeterCase{"LooksBackFiveSeconds",
            {{0, 0}, {1, 2'000'000}, {2, 4'000'000}, {3, 6'000'000}, {4, 8'000'000}, {5, 10'000'000}, {6, 11'000'000},
                {7, 12'000'000}, {8, 13'000'000}, {9, 14'000'000}, {10, 15'000'000}},
            75'000'000, measured(1e6, 60)},
        MeterCase{"HalfASecondLeftShowsFive", {{0, 0}, {2, 2'000'000}}, 3'000'000, measured(1e6, 5)}),
    [](const ::testing::TestParamInfo<MeterCase>& info) { return std::string(info.param.name); });

// With the newest sample at 20 s, a five-second window starts at 15 s. The sample on that edge has
// to stay, or the span measured would shrink to four seconds.
TEST(DownloadSpeedMeter, KeepsTheNewestSamplesAndOneAtTheWindowEdge)
{
    DownloadSpeed meter;
    for (int second = 0; second <= 20; ++second) {
        meter.add(second * 1000, secondsAt(second));
    }
    std::vector<double> kept;
    for (const DownloadSpeed::Sample& sample : meter.samples()) {
        kept.push_back(static_cast<double>(sample.at.count()) / 1e6);
    }
    EXPECT_EQ(kept, (std::vector<double>{15, 16, 17, 18, 19, 20}));

    meter.reset();
    meter.add(0, secondsAt(0));
    EXPECT_EQ(meter.estimate(1000), measuring);
}

// Six bytes in six seconds is exactly one byte per second, the slowest speed not taken as stalled.
// The time left in microseconds would then be about a million times what 64 bits hold, so it has
// to be limited and still be a whole number of minutes.
TEST(DownloadSpeedMeter, HugeTotalAtOneBytePerSecondStaysInRange)
{
    DownloadSpeed meter;
    meter.add(0, secondsAt(0));
    meter.add(6, secondsAt(6));
    const SpeedEstimate estimate = meter.estimate(std::numeric_limits<std::int64_t>::max());
    // Stops the test here when there is no time left to read, since the next lines dereference it.
    ASSERT_TRUE(estimate.timeLeft);
    EXPECT_GT(*estimate.timeLeft, std::chrono::hours(24 * 365 * 1000));
    EXPECT_EQ(estimate.timeLeft->count() % 60'000'000, 0);
}

struct RoundCase {
    const char* name;
    double seconds;
    double expectedSeconds;
};

void PrintTo(const RoundCase& row, std::ostream* out)
{
    *out << row.name;
}

class RoundTimeLeft : public ::testing::TestWithParam<RoundCase> { };

TEST_P(RoundTimeLeft, RoundsUp)
{
    EXPECT_EQ(quenrith::roundTimeLeft(secondsAt(GetParam().seconds)), secondsAt(GetParam().expectedSeconds));
}

// Up to a minute the time goes up to the next multiple of 5 s, beyond it to the next whole minute:
// 5.1 becomes 10, 59 becomes 60, 61 becomes 120. Exact multiples stay as they are, and a negative
// time becomes zero.
INSTANTIATE_TEST_SUITE_P(Table, RoundTimeLeft,
    ::testing::Values(RoundCase{"Negative", -3, 0}, RoundCase{"Zero", 0, 0}, RoundCase{"OneMicrosecond", 0.000001, 5},
        RoundCase{"FifthOfASecond", 0.2, 5}, RoundCase{"Five", 5, 5}, RoundCase{"JustOverFive", 5.1, 10},
        RoundCase{"FiftyFive", 55, 55}, RoundCase{"FiftyNine", 59, 60}, RoundCase{"JustOverFiftyNine", 59.000001, 60},
        RoundCase{"Sixty", 60, 60}, RoundCase{"SixtyOne", 61, 120}, RoundCase{"AlmostAnHour", 3599.5, 3600},
        RoundCase{"HourAndABit", 3600.1, 3660}),
    [](const ::testing::TestParamInfo<RoundCase>& info) { return std::string(info.param.name); });

struct SpeedTextCase {
    const char* name;
    double bytesPerSecond;
    const char* expected;
};

void PrintTo(const SpeedTextCase& row, std::ostream* out)
{
    *out << row.name;
}

class DescribeSpeed : public ::testing::TestWithParam<SpeedTextCase> { };

TEST_P(DescribeSpeed, PicksUnitAndNumber)
{
    const AppLocalizationsEn texts;
    EXPECT_EQ(quenrith::describeSpeed(texts, GetParam().bytesPerSecond).toStdString(), GetParam().expected);
}

// The unit is picked after rounding: 999,499 rounds to 999 KB, but 999,500 rounds to 1000 KB and
// so reads as 1.0 MB. Units are decimal, and the lowest speeds still show 1 KB/s rather than zero.
INSTANTIATE_TEST_SUITE_P(Table, DescribeSpeed,
    ::testing::Values(SpeedTextCase{"BelowOneKilobyteShowsOne", 400, "1 KB/s"}, SpeedTextCase{"OneByte", 1, "1 KB/s"},
        SpeedTextCase{"KilobyteHalfRoundsUp", 1500, "2 KB/s"}, SpeedTextCase{"JustBelowKilobyteHalf", 2499.9, "2 KB/s"},
        SpeedTextCase{"RoundsTo999Kilobytes", 999'499, "999 KB/s"},
        SpeedTextCase{"RoundsTo1000KilobytesUsesMegabytes", 999'500, "1.0 MB/s"},
        SpeedTextCase{"OneAndAHalfMegabytes", 1'500'000, "1.5 MB/s"},
        SpeedTextCase{"ThousandsOfMegabytes", 1'234'560'000, "1,234.6 MB/s"}),
    [](const ::testing::TestParamInfo<SpeedTextCase>& info) { return std::string(info.param.name); });

struct TimeTextCase {
    const char* name;
    double seconds;
    const char* expected;
};

void PrintTo(const TimeTextCase& row, std::ostream* out)
{
    *out << row.name;
}

class DescribeTimeLeft : public ::testing::TestWithParam<TimeTextCase> { };

TEST_P(DescribeTimeLeft, PicksEntry)
{
    const AppLocalizationsEn texts;
    EXPECT_EQ(quenrith::describeTimeLeft(texts, secondsAt(GetParam().seconds)).toStdString(), GetParam().expected);
}

// Wording truncates, unlike roundTimeLeft: 3599 s reads as 59 min. A part that is zero is left
// out, so 3600 s is "1 h" while 3900 s is "1 h 5 min".
INSTANTIATE_TEST_SUITE_P(Table, DescribeTimeLeft,
    ::testing::Values(TimeTextCase{"Zero", 0, "0 s left"}, TimeTextCase{"Seconds", 55, "55 s left"},
        TimeTextCase{"SecondsTruncate", 59.9, "59 s left"}, TimeTextCase{"OneMinute", 60, "1 min left"},
        TimeTextCase{"MinutesTruncate", 3599, "59 min left"}, TimeTextCase{"OneHour", 3600, "1 h left"},
        TimeTextCase{"HourAndMinutes", 3900, "1 h 5 min left"}, TimeTextCase{"HoursAndMinutes", 7260, "2 h 1 min left"},
        TimeTextCase{"ManyHoursOnly", 100 * 3600, "100 h left"}),
    [](const ::testing::TestParamInfo<TimeTextCase>& info) { return std::string(info.param.name); });

TEST(DescribeRate, ShowsEachKindOfEstimate)
{
    const AppLocalizationsEn texts;
    EXPECT_EQ(quenrith::describeRate(texts, measuring), "Measuring speed");
    EXPECT_EQ(quenrith::describeRate(texts, stalled), "Waiting for data");
    EXPECT_EQ(quenrith::describeRate(texts, measured(1e6, 10)), "1.0 MB/s | 10 s left");
    EXPECT_EQ(quenrith::describeRate(texts, measured(400, 3600)), "1 KB/s | 1 h left");
}

// The estimate has already turned 59 s into 60 by the time it is worded, so the text moves to
// minutes instead of showing seconds that are not a multiple of five.
TEST(DescribeRate, FiftyNineSecondsLeftReadsAsOneMinute)
{
    const AppLocalizationsEn texts;
    DownloadSpeed meter;
    meter.add(0, secondsAt(0));
    meter.add(2'000'000, secondsAt(2));
    // 59 s at 1 MB/s still to come.
    EXPECT_EQ(quenrith::describeRate(texts, meter.estimate(61'000'000)), "1.0 MB/s | 1 min left");
}

} // namespace
