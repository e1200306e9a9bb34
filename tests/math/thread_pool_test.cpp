#include "math/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovira::math {
namespace {

// Many calls back to back, of counts below, at and above the threads,
// with grains, from two threads at once, some with a range that takes a
// while: every item is run exactly once per call, whoever runs its range
// (a worker, or the caller for a worker that has not come to it yet), and
// a call returns only when all of its items are done.
TEST(ThreadPool, EveryItemOfEveryCallRunsOnceBeforeTheCallReturns) {
    ThreadPool pool(4);
    const auto calls = [&](unsigned seed) {
        for (unsigned call = 0; call < 3000; ++call) {
            const std::size_t count = (call * 7 + seed) % 23, grain = 1 + call % 3;
            std::vector<std::atomic<int>> runs(count);
            for (auto& r : runs) r = 0;
            pool.parallelFor(count, [&](std::size_t begin, std::size_t end) {
                ASSERT_LE(begin, end);
                ASSERT_LE(end, count);
                if (call % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                for (std::size_t i = begin; i < end; ++i) runs[i].fetch_add(1);
            }, grain);
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "call " << call << ", item " << i;
        }
    };
    std::thread other(calls, 5u);
    calls(0u);
    other.join();
}

// A range that throws on the calling thread reaches the caller, after the
// others are done.
TEST(ThreadPool, TheCallersExceptionReachesItAfterTheOtherRanges) {
    ThreadPool pool(3);
    std::atomic<int> done{0};
    EXPECT_THROW(pool.parallelFor(3, [&](std::size_t begin, std::size_t) {
        if (begin == 0) throw std::runtime_error("range 0");
        done.fetch_add(1);
    }), std::runtime_error);
    EXPECT_EQ(done.load(), 2);
}

}  // namespace
}  // namespace tovira::math
