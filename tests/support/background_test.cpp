/*
 * Checks that runInBackground runs a callable on another thread, hands its result or exception
 * back, and resumes the awaiting coroutine on the caller's thread.
 */
#include "support/background.h"
#include "support/errors.h"

#include "run_task.h"

#include <gtest/gtest.h>

#include <QThread>

using quenrith::runInBackground;
using quenrith::testing::runTask;

TEST(RunInBackground, RunsOnAnotherThreadAndResumesOnTheCaller)
{
    QThread* const caller = QThread::currentThread();
    // The capture lives in this lambda object, so work must outlast the task; as a named local it
    // does.
    auto work = [caller]() -> QCoro::Task<bool> {
        const bool elsewhere = co_await runInBackground([caller] { return QThread::currentThread() != caller; });
        co_return elsewhere&& QThread::currentThread() == caller;
    };
    EXPECT_TRUE(runTask(work()));
}

TEST(RunInBackground, MoveOnlyResultsComeBack)
{
    // A unique_ptr can't be copied, so this compiles only if the result is moved all the way.
    auto result = runTask(runInBackground([] { return std::make_unique<int>(42); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
}

TEST(RunInBackground, OriginalExceptionIsRethrown)
{
    EXPECT_THROW(runTask(runInBackground([]() -> int { throw quenrith::FormatError("bad"); })), quenrith::FormatError);
    try {
        // This callable returns nothing, and the message must arrive along with the type.
        runTask(runInBackground([] { throw quenrith::DataError("shape"); }));
        FAIL() << "no exception";
    } catch (const quenrith::DataError& error) {
        EXPECT_STREQ(error.what(), "shape");
    }
}
