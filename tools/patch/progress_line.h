#pragma once

#include "l10n/app_localizations.h"
#include "patch/download_speed.h"

#include <QTextStream>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// quenrith-patch's progress line, drawn by the rules of the launcher's own
// progress line, so both tell the same while files download side by side:
// "File 3 of 400 | Downloading 120 of 1000 MB | 85.2 MB/s | 10 s left".
// The file number is the one the patcher last reported; "Checking files"
// shows only once every byte of the update is in (a file checked while
// others still arrive leaves the speed in place), and goes as soon as a new
// file starts or more bytes arrive; the speed is sampled once a second,
// never while files are checked; byte counts are redrawn at most every 100
// ms, except the last one and one that goes back, which are drawn at once.
//
// On a terminal the line is redrawn in place; written to anything else, a
// line is written at most once a second, and the last one at the end.
namespace quenrith::tools {

class ProgressLine {
public:
    // Milliseconds on a steady clock; replaceable for tests.
    using Clock = std::function<std::int64_t()>;

    ProgressLine(const AppLocalizations& texts, QTextStream* out, bool terminal, Clock clock = {});

    // The patcher's three callbacks.
    void file(int number, int count);
    void progress(std::int64_t done, std::int64_t total);
    void checking();
    // The once-a-second sample of the speed.
    void tick();
    // Ends the line: the last state is drawn if it was not yet.
    void finish();

    // The line as it stands.
    QString text() const;

private:
    std::int64_t downloadTime() const;
    void resumeAfterChecking();
    void draw();

    const AppLocalizations& texts_;
    QTextStream* out_;
    const bool terminal_;
    Clock clock_;
    DownloadSpeed speed_;
    SpeedEstimate estimate_;
    // Download time: runs while bytes arrive, stands still while files are
    // checked.
    std::int64_t downloadBefore_ = 0;
    std::optional<std::int64_t> downloadSince_;
    std::int64_t number_ = 0;
    std::int64_t count_ = 0;
    std::int64_t shownDone_ = 0; // the count drawn
    std::int64_t latest_ = 0; // the count last reported
    std::int64_t total_ = 0;
    bool checking_ = false;
    std::optional<std::int64_t> lastDrawn_; // when the byte count was last drawn
    QString written_; // the last line written
    std::optional<std::int64_t> plainWritten_; // when, written to a log
};

} // namespace quenrith::tools
