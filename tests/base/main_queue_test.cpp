/*
 * Timers and posted work are driven through two queues: a manual one, which moves only when a test
 * advances or drains it, and a real run loop that works until told to quit. The manual queue
 * shares its clock with the test, so hours could pass without waiting and due times are exact.
 * Timer handles own their timers, so a test keeps the handle, cancels it or detaches it. The last
 * tests check the clock and date arithmetic by themselves.
 */
#include "base/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tovira {
namespace {

class ManualMainQueueTest : public ::testing::Test {
protected:
    ManualClock clock;
    // Declared after clock because it is built from it; it is also destroyed first.
    ManualMainQueue queue{clock};
};

TEST_F(ManualMainQueueTest, TimerFiresAtItsDueTimeAndNotBefore) {
    int fired = 0;
    auto timer = queue.after(15, [&] { ++fired; });
    queue.advance(14.9);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.isActive());
    queue.advance(0.1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    queue.advance(100);
    EXPECT_EQ(fired, 1);
}

// Ten additions of 0.1 in double arithmetic give 0.9999999999999999, just short of 1, yet the
// timer has to fire on the tenth step.
TEST_F(ManualMainQueueTest, ManySmallStepsReachTheDueTimeExactly) {
    int fired = 0;
    auto timer = queue.after(1, [&] { ++fired; });
    for (int i = 0; i < 9; ++i) queue.advance(0.1);
    EXPECT_EQ(fired, 0);
    queue.advance(0.1);
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualMainQueueTest, CancelledOrDroppedTimersNeverFire) {
    int fired = 0;
    auto cancelled = queue.after(1, [&] { ++fired; });
    cancelled.cancel();
    { auto dropped = queue.after(1, [&] { ++fired; }); }
    // By now one timer was cancelled explicitly and the other lost its handle at the end of the
    // inner block; both count as cancelled.
    queue.advance(5);
    EXPECT_EQ(fired, 0);
}

TEST_F(ManualMainQueueTest, DetachedTimerStillFires) {
    int fired = 0;
    // Without detach, the temporary handle would die at the end of this statement and take the
    // timer with it.
    queue.after(1, [&] { ++fired; }).detach();
    queue.advance(1);
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualMainQueueTest, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
    std::vector<std::pair<std::string, double>> log;
    double start = clock.uptime();
    // Created first but due last, so the log order proves sorting by due time and not by creation.
    auto late = queue.after(3, [&] { log.emplace_back("late", clock.uptime() - start); });
    auto early = queue.after(1, [&] {
        // During a callback the clock shows that timer's due time, here 1, although the advance
        // asked for 5.
        log.emplace_back("early", clock.uptime() - start);
        // A timer set by a timer inside the advanced span fires in the same advance.
        queue.after(1, [&] { log.emplace_back("chained", clock.uptime() - start); }).detach();
    });
    queue.advance(5);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (std::pair<std::string, double>{"early", 1}));
    EXPECT_EQ(log[1], (std::pair<std::string, double>{"chained", 2}));
    EXPECT_EQ(log[2], (std::pair<std::string, double>{"late", 3}));
    // After the last timer at 3, the clock still moves on to the end of the span.
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 5);
}

TEST_F(ManualMainQueueTest, RepeatingTimerBeatsUntilCancelled) {
    int beats = 0;
    auto timer = queue.every(0.1, [&] { ++beats; });
    queue.advance(1);
    // The beat due exactly at the end of the span is included: 0.1 through 1.0 makes ten.
    EXPECT_EQ(beats, 10);
    timer.cancel();
    queue.advance(1);
    EXPECT_EQ(beats, 10);
}

TEST_F(ManualMainQueueTest, RepeatingTimerMayCancelItself) {
    int beats = 0;
    // Declared before the assignment because the callback captures it by reference and cancels
    // through it.
    TimerHandle timer;
    timer = queue.every(1, [&] {
        if (++beats == 3) timer.cancel();
    });
    queue.advance(10);
    EXPECT_EQ(beats, 3);
}

TEST_F(ManualMainQueueTest, PostedWorkRunsOnDrainInOrder) {
    std::vector<int> order;
    queue.async([&] {
        order.push_back(1);
        // Work posted from inside a task joins the back of the queue, after 2, and the same drain
        // still runs it.
        queue.async([&] { order.push_back(3); });
    });
    queue.async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    queue.drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(ManualMainQueueTest, SyncRunsInlineOnTheMainThreadAndWaitsElsewhere) {
    // On the main thread the call has to run inline: waiting for a drain that this same thread
    // must perform would never end.
    EXPECT_EQ(queue.sync([] { return 7; }), 7);

    std::atomic<int> answer{0};
    std::thread worker([&] { answer = queue.sync([&] { return queue.isMainThread() ? 42 : -1; }); });
    // The worker stays blocked in sync until this thread runs its block, so the loop must come
    // before the join. The block then sees the main thread and yields 42.
    while (!queue.waitForPosted()) {
    }
    worker.join();
    EXPECT_EQ(answer, 42);
}

TEST_F(ManualMainQueueTest, SyncCarriesExceptionsBack) {
    // A lambda that only throws would deduce void; the explicit int keeps this a call that returns
    // a value.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(RunLoopMainQueueTest, RunsPostedWorkAndTimersUntilQuit) {
    SystemClock clock;
    RunLoopMainQueue queue(clock);
    std::vector<std::string> log;
    queue.async([&] { log.push_back("posted"); });
    auto timer = queue.after(0, [&] {
        log.push_back("timer");
        queue.quit();
    });
    std::thread other([&] { queue.async([&] { log.push_back("from another thread"); }); });
    // Joining before run() means all three items are queued when the loop starts, which makes the
    // final count of 3 predictable.
    other.join();
    queue.run();
    EXPECT_EQ(log.front(), "posted");
    EXPECT_EQ(log.back(), "timer");
    EXPECT_EQ(log.size(), 3u);
}

TEST(RunLoopMainQueueTest, QuitFromAnotherThreadEndsAnIdleLoop) {
    SystemClock clock;
    RunLoopMainQueue queue(clock);
    // The quit may land before or after run() begins, and the loop has to end in both cases. A
    // failure would show as a hang, not as a failed expectation.
    std::thread stopper([&] { queue.quit(); });
    queue.run();
    stopper.join();
    SUCCEED();
}

TEST(ManualClockTest, SleepMovesWallAndContinuousTimeButNotUptime) {
    ManualClock clock(Date{100}, 50);
    clock.sleep(30);
    EXPECT_EQ(clock.now(), Date{130});
    EXPECT_DOUBLE_EQ(clock.continuous(), 80);
    EXPECT_DOUBLE_EQ(clock.uptime(), 50);
    clock.advance(1.5);
    // Host time is uptime in nanoseconds: 50 + 1.5 = 51.5 s, with the 30 s of sleep left out.
    EXPECT_EQ(clock.hostTime(), 51'500'000'000ULL);
}

TEST(DateTest, UnixEpochOffset) {
    // Date counts seconds from a reference point that lies 978307200 s after the Unix epoch, so
    // conversion is a plain shift.
    EXPECT_EQ(Date::fromUnixSeconds(978307200), Date{0});
    EXPECT_DOUBLE_EQ(Date{1.5}.unixSeconds(), 978307201.5);
}

}  // namespace
}  // namespace tovira
