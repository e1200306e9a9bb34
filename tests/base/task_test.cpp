/*
 * Checks that a Task runs its work off the main queue and hands the outcome to a completion on it.
 * The main queue is driven by hand: wait lets the work end, then drain runs the posted completion,
 * and the tests need both in that order. Cancellation travels through a CancelToken that the work
 * checks for itself.
 */
#include "base/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace tovira {
namespace {

class TaskTest : public ::testing::Test {
protected:
    ManualClock clock;
    // Takes the clock by reference at construction, so the clock must stay declared before it.
    ManualMainQueue main{clock};
};

TEST_F(TaskTest, ResultComesBackOnTheMainQueue) {
    std::optional<int> received;
    bool onMain = false;
    Task<int> task(main, [](const CancelToken&) { return 41 + 1; }, [&](TaskResult<int> result) {
        received = result.value();
        onMain = main.isMainThread();
    });
    task.wait();
    EXPECT_FALSE(received);  // nothing is delivered until the main queue runs
    main.drain();
    EXPECT_EQ(received, 42);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(task.isRunning());
}

TEST_F(TaskTest, FailureCarriesTheException) {
    std::string message;
    Task<void> task(main, [](const CancelToken&) { throw std::runtime_error("disk full"); },
                    [&](TaskResult<void> result) {
                        try {
                            // Reading the result of failed work rethrows its exception, even when
                            // the work returns void.
                            result.value();
                        } catch (const std::runtime_error& error) {
                            message = error.what();
                        }
                    });
    task.wait();
    main.drain();
    EXPECT_EQ(message, "disk full");
}

TEST_F(TaskTest, CancelledWorkStopsAtItsCheckPoint) {
    std::atomic<bool> started{false};
    bool cancelled = false;
    Task<int> task(main,
                   [&](const CancelToken& token) {
                       started = true;
                       for (;;) {
                           // Throws once the token is cancelled, which is the way out of this
                           // endless loop.
                           token.check();
                           std::this_thread::yield();
                       }
                       return 0;
                   },
                   [&](TaskResult<int> result) { cancelled = result.wasCancelled(); });
    while (!started) std::this_thread::yield();
    // The work has set started by now, so the cancel meets running work and not a task still
    // waiting to begin.
    task.cancel();
    task.wait();
    main.drain();
    EXPECT_TRUE(cancelled);
}

TEST_F(TaskTest, DestroyedTaskDeliversNoCompletion) {
    bool delivered = false;
    {
        Task<int> task(main, [](const CancelToken&) { return 1; }, [&](TaskResult<int>) { delivered = true; });
        task.wait();  // the completion is posted but not yet run
    }
    main.drain();
    EXPECT_FALSE(delivered);
}

TEST(CancelTokenTest, HandlersRunOnceAndLateHandlersRunAtOnce) {
    CancelToken token;
    int calls = 0;
    auto connection = token.onCancel([&] { ++calls; });
    auto cut = token.onCancel([&] { calls += 100; });
    // Cut before the cancel, so its 100 must not show up in the count.
    cut.disconnect();
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, 1);
    auto late = token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(token.check(), CancellationError);
    // A copy shares the cancelled state with the token it came from.
    CancelToken copy = token;
    EXPECT_TRUE(copy.isCancelled());
}

}  // namespace
}  // namespace tovira
