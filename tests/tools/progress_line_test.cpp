#include "tools/patch/progress_line.h"

#include "l10n/app_localizations_en.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quenrith::tools {
namespace {

// What the patcher and the clock do, one step at a time.
struct Step {
    std::int64_t atMs;
    std::function<void(ProgressLine&)> act;
};

struct LineCase {
    const char* name;
    std::vector<Step> steps;
    QString shown; // the line on the terminal after the last step
};

void PrintTo(const LineCase& row, std::ostream* out)
{
    *out << row.name;
}

Step fileAt(std::int64_t at, int number, int count)
{
    return {at, [=](ProgressLine& line) { line.file(number, count); }};
}
Step bytesAt(std::int64_t at, std::int64_t done, std::int64_t total)
{
    return {at, [=](ProgressLine& line) { line.progress(done, total); }};
}
Step checkAt(std::int64_t at)
{
    return {at, [](ProgressLine& line) { line.checking(); }};
}
Step tickAt(std::int64_t at)
{
    return {at, [](ProgressLine& line) { line.tick(); }};
}

// The last line drawn: each drawing starts with a return and a line erase.
QString lastDrawn(const QString& written)
{
    const qsizetype from = written.lastIndexOf(QStringLiteral("\r\x1b[2K"));
    return from < 0 ? QString() : written.mid(from + 5);
}

class ProgressLineRules : public ::testing::TestWithParam<LineCase> { };

TEST_P(ProgressLineRules, ShowWhatTheLaunchersLineShows)
{
    const AppLocalizationsEn texts;
    QString written;
    QTextStream out(&written);
    std::int64_t now = 0;
    ProgressLine line(texts, &out, true, [&now] { return now; });
    for (const Step& step : GetParam().steps) {
        now = step.atMs;
        step.act(line);
    }
    out.flush();
    EXPECT_EQ(lastDrawn(written), GetParam().shown);
    EXPECT_EQ(line.text(), GetParam().shown);
}

constexpr std::int64_t total = 4'000'000;

const LineCase lineCases[] = {
    // Six files start together as number 1; the first is checked while the
    // other five still download: the speed stays, not "Checking files".
    {"CheckedWhileOthersArrive",
        {fileAt(0, 1, 6), fileAt(0, 1, 6), bytesAt(0, 0, total), bytesAt(500, 1'000'000, total), tickAt(1000),
            bytesAt(1500, 2'000'000, total), tickAt(2000), checkAt(2010)},
        "File 1 of 6 | Downloading 2 of 4 MB | 1.0 MB/s | 5 s left"},
    {"CheckingOnceEveryByteIsIn",
        {fileAt(0, 1, 2), bytesAt(0, 0, total), fileAt(10, 2, 2), bytesAt(20, total, total), checkAt(30)},
        "File 2 of 2 | Downloading 4 of 4 MB | Checking files"},
    // Checking the last file, then a file that was given back starts again.
    {"CheckingGoesWithTheNextBytes",
        {fileAt(0, 1, 2), bytesAt(0, 0, total), bytesAt(10, total, total), checkAt(20),
            bytesAt(30, total - 1'000'000, total)},
        "File 1 of 2 | Downloading 3 of 4 MB | Measuring speed"},
    {"CheckingGoesWithTheNextFile",
        {fileAt(0, 1, 2), bytesAt(0, 0, total), bytesAt(10, total, total), checkAt(20), fileAt(30, 2, 2)},
        "File 2 of 2 | Downloading 4 of 4 MB | Measuring speed"},
    // Byte counts within 100 ms wait, the last one is drawn at once.
    {"CountsWaitForTheRepaintButTheLastDoesNot",
        {fileAt(0, 1, 1), bytesAt(0, 0, total), bytesAt(10, 1'000'000, total), bytesAt(50, 2'000'000, total)},
        "File 1 of 1 | Downloading 0 of 4 MB | Measuring speed"},
    {"LastCountAtOnce",
        {fileAt(0, 1, 1), bytesAt(0, 0, total), bytesAt(10, 1'000'000, total), bytesAt(50, total, total)},
        "File 1 of 1 | Downloading 4 of 4 MB | Measuring speed"},
    // Time spent checking is not download time: the speed measured after it
    // is that of the bytes, not lowered by the wait.
    {"CheckingTimeIsNotCounted",
        {fileAt(0, 1, 2), bytesAt(0, 0, total), bytesAt(1000, 1'000'000, total), tickAt(1000),
            bytesAt(2000, 2'000'000, total), checkAt(2000), tickAt(5000), fileAt(9000, 2, 2), tickAt(9000)},
        "File 2 of 2 | Downloading 2 of 4 MB | 1.0 MB/s | 5 s left"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ProgressLineRules, ::testing::ValuesIn(lineCases),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Written to a log, a line a second at most, and the last one at the end.
TEST(ProgressLine, ALogGetsALineASecondAndTheLast)
{
    const AppLocalizationsEn texts;
    QString written;
    QTextStream out(&written);
    std::int64_t now = 0;
    ProgressLine line(texts, &out, false, [&now] { return now; });
    line.file(1, 1);
    line.progress(0, total);
    for (now = 100; now <= 900; now += 100) {
        line.progress(now * 1000, total);
    }
    now = 1000;
    line.progress(2'000'000, total);
    now = 1100;
    line.progress(total, total);
    line.finish();
    out.flush();
    EXPECT_EQ(written,
        "File 1 of 1 | Downloading 0 of 4 MB | Measuring speed\n"
        "File 1 of 1 | Downloading 2 of 4 MB | Measuring speed\n"
        "File 1 of 1 | Downloading 4 of 4 MB | Measuring speed\n");
}

} // namespace
} // namespace quenrith::tools
