/*
 * Shows download progress as one line, repainted in place on a terminal or written as separate
 * lines to a log. The callbacks file, progress and checking update the counters, tick adds a speed
 * sample, and they lead to draw, which writes only changed text. Time spent checking is kept out
 * of the download time that the speed is measured with.
 */
#include "tools/patch/progress_line.h"

namespace quenrith::tools {

namespace {

constexpr std::int64_t repaintMs = 100;
constexpr std::int64_t plainLineMs = 1000;

std::int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Millions of bytes, the nearest whole number, as the launcher shows them.
std::int64_t megabytes(std::int64_t bytes)
{
    // The remainder decides the rounding: 1499999 gives 1 and 1500000 gives 2.
    constexpr std::int64_t million = 1'000'000;
    return bytes / million + (bytes % million >= million / 2 ? 1 : 0);
}

} // namespace

ProgressLine::ProgressLine(const AppLocalizations& texts, QTextStream* out, bool terminal, Clock clock)
    : texts_(texts)
    , out_(out)
    , terminal_(terminal)
    , clock_(clock ? std::move(clock) : Clock(&steadyMilliseconds))
{
    downloadSince_ = clock_();
    speed_.add(0, std::chrono::microseconds(0));
}

// Finished download periods plus the running one: 3000 ms before and 500 ms since give 3500.
std::int64_t ProgressLine::downloadTime() const
{
    return downloadBefore_ + (downloadSince_ ? clock_() - *downloadSince_ : 0);
}

void ProgressLine::resumeAfterChecking()
{
    if (checking_) {
        checking_ = false;
        downloadSince_ = clock_();
    }
}

void ProgressLine::file(int number, int count)
{
    resumeAfterChecking();
    number_ = number;
    count_ = count;
    draw();
}

void ProgressLine::progress(std::int64_t done, std::int64_t total)
{
    // Only a changed byte count shows that data is arriving again; a repeated one leaves the
    // checking state as it is.
    if (done != latest_) {
        resumeAfterChecking();
    }
    // The first real size, or bytes given back by a download that started
    // again: the speed is measured afresh.
    if ((total_ == 0 && total > 0) || done < latest_) {
        speed_.reset();
        speed_.add(done, std::chrono::milliseconds(downloadTime()));
    }
    latest_ = done;
    total_ = total;
    const std::int64_t now = clock_();
    // Draws at most every 100 ms, except for the first call, the end, and a count that fell below
    // the one shown.
    if (!lastDrawn_ || now - *lastDrawn_ >= repaintMs || done == total || done < shownDone_) {
        lastDrawn_ = now;
        shownDone_ = done;
        draw();
    }
}

void ProgressLine::checking()
{
    // A second call in a row finds checking_ set and adds nothing, so no period is counted twice.
    if (!checking_ && downloadSince_) {
        downloadBefore_ += clock_() - *downloadSince_;
        downloadSince_.reset();
    }
    checking_ = true;
    if (latest_ >= total_) {
        draw();
    }
}

void ProgressLine::tick()
{
    if (checking_) {
        return;
    }
    speed_.add(latest_, std::chrono::milliseconds(downloadTime()));
    estimate_ = speed_.estimate(total_);
    draw();
}

void ProgressLine::finish()
{
    // progress may have skipped the last repaint, so the shown count catches up first.
    shownDone_ = latest_;
    if (!terminal_) {
        const QString line = text();
        if (line != written_) {
            *out_ << line << '\n';
        }
    } else if (!written_.isEmpty()) {
        draw();
        *out_ << '\n';
    }
    out_->flush();
}

QString ProgressLine::text() const
{
    QString status;
    if (checking_ && latest_ >= total_) {
        status = texts_.checkingFiles();
    } else {
        status = describeRate(texts_, estimate_);
    }
    QString line;
    if (count_ >= 1) {
        line = texts_.downloadFiles(number_, count_) + QStringLiteral(" | ");
    }
    return line + texts_.downloading(megabytes(shownDone_), megabytes(total_)) + QStringLiteral(" | ") + status;
}

void ProgressLine::draw()
{
    if (total_ <= 0) {
        return; // nothing to fetch: the launcher shows no line either
    }
    const QString line = text();
    if (terminal_) {
        if (line != written_) {
            *out_ << "\r\x1b[2K" << line;
            out_->flush();
            written_ = line;
        }
        return;
    }
    // A log gets a line a second at most.
    const std::int64_t at = clock_();
    // written_ changes only when a line goes out, so text held back here can still follow on a
    // later call or in finish.
    if (line != written_ && (!plainWritten_ || at - *plainWritten_ >= plainLineMs)) {
        *out_ << line << '\n';
        out_->flush();
        written_ = line;
        plainWritten_ = at;
    }
}

} // namespace quenrith::tools
