/*
 * Checks that QtMainQueue runs posted, synchronous and timed work on the main thread as Qt's event
 * loop turns. A test builds its own queue, on the fixture's manual clock or once on the system
 * clock, and gives it work that leaves its mark in local variables. It then serves the loop until
 * the mark shows. The work captures those locals by reference, so they are declared outside the
 * queue's lifetime or waited for.
 */
#include <QCoreApplication>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qt_fixture.h"
#include "ui/qt/qt_main_queue.h"

namespace tovira::qt::testing {
namespace {

void runUntil(const std::function<bool()>& done) {
    // A timeout marks the test as failed but does not stop it, so the comparisons after it still
    // report what did run.
    EXPECT_TRUE(waitUntil(done, 5000)) << "the event loop did not get there in time";
}

class QtMainQueueTest : public QtTest {};

TEST_F(QtMainQueueTest, WorkPostedFromAnyThreadRunsOnTheMainThreadInOrder) {
    QtMainQueue main(clock);
    std::vector<std::string> ran;
    // Atomic because in the very case it is there to catch, the write would come from another
    // thread.
    std::atomic<bool> wrongThread = false;
    main.async([&] { ran.push_back("main"); });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            main.async([&, i] {
                if (!main.isMainThread()) wrongThread = true;
                ran.push_back("worker " + std::to_string(i));
            });
        }
    });
    // Joining before the loop has turned shows that async() does not wait for its work: all four
    // pieces are queued by now and none needs to have run.
    worker.join();
    EXPECT_TRUE(main.isMainThread());
    runUntil([&] { return ran.size() == 4; });
    EXPECT_EQ(ran, (std::vector<std::string>{"main", "worker 0", "worker 1", "worker 2"}));
    EXPECT_FALSE(wrongThread);
}

TEST_F(QtMainQueueTest, SyncFromAnotherThreadWaitsForTheLoop) {
    QtMainQueue main(clock);
    std::atomic<int> answer = 0;
    std::thread worker([&] { answer = main.sync([&] { return main.isMainThread() ? 42 : -1; }); });
    // Here the loop must turn before the join. The worker is held in sync() until the main thread
    // serves it, so joining first would leave both waiting for good. Both possible answers, 42 and
    // -1, differ from 0 and end the wait.
    runUntil([&] { return answer != 0; });
    worker.join();
    EXPECT_EQ(answer, 42);
    // On the main thread it runs inline.
    EXPECT_EQ(main.sync([] { return 7; }), 7);
}

// Timers keep the clock's time: on a manual clock nothing is due until the
// clock gets there, whatever real time passes.
TEST_F(QtMainQueueTest, TimersRunWhenTheClockReachesThemInTheirOrder) {
    QtMainQueue main(clock);
    std::vector<std::string> ran;
    TimerHandle late = main.after(2, [&] { ran.push_back("2 s"); });
    TimerHandle early = main.after(0.5, [&] { ran.push_back("0.5 s"); });
    TimerHandle cancelled = main.after(1, [&] { ran.push_back("cancelled"); });
    int beats = 0;
    TimerHandle beat = main.every(1, [&] { ++beats; });
    cancelled.cancel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.empty());

    // At 1 s the 0.5 s timer and the first beat are due, the 2 s timer is not, and the one for 1 s
    // has been cancelled.
    clock.advance(1);
    bool woken = false;
    // A marker that gives the wait a definite end, since there is no fixed sign that a timer did
    // not run.
    main.async([&] { woken = true; });
    runUntil([&] { return woken; });
    EXPECT_EQ(ran, std::vector<std::string>{"0.5 s"});
    EXPECT_EQ(beats, 1);

    // The clock now stands at 2.5 s: the 2 s timer and the second beat are due, the third beat is
    // not.
    clock.advance(1.5);
    woken = false;
    main.async([&] { woken = true; });
    runUntil([&] { return woken; });
    EXPECT_EQ(ran, (std::vector<std::string>{"0.5 s", "2 s"}));
    EXPECT_EQ(beats, 2);
    // A single timer is spent once it has run, while a repeating one stays active.
    EXPECT_FALSE(late.isActive());
    EXPECT_TRUE(beat.isActive());
}

// With the real clock, the Qt timer armed for the earliest work wakes the loop.
TEST_F(QtMainQueueTest, TheLoopWakesForTheNextTimer) {
    SystemClock system;
    QtMainQueue main(system);
    const double start = system.uptime();
    double ranAt = 0;
    TimerHandle timer = main.after(0.02, [&] { ranAt = system.uptime(); });
    runUntil([&] { return ranAt != 0; });
    // Checks just the lower bound: a busy machine may run the timer late, but it must not run
    // early.
    EXPECT_GE(ranAt - start, 0.02);
}

TEST_F(QtMainQueueTest, ACancelledTimerAndAGoneQueueRunNothing) {
    bool ran = false;
    {
        // The inner scope ends with both pieces of work still pending, while the flag they would
        // write lives on outside it.
        QtMainQueue main(clock);
        TimerHandle timer = main.after(0.1, [&] { ran = true; });
        main.async([&] { ran = true; });
    }
    // Makes the timer's moment pass, so that the loop below would run it if anything of the queue
    // were left.
    clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tovira::qt::testing
