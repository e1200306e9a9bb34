/*
 * Checks that a SerialQueue runs work one piece at a time, in order, away from the calling thread.
 * The tests use sync, or the queue's destruction, as the point after which earlier async work is
 * known to be finished.
 */
#include "base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace tovira {
namespace {

TEST(SerialQueueTest, RunsWorkInOrderOnItsOwnThread) {
    SerialQueue queue("Tovira.Test", QualityOfService::utility);
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    // This waits behind the hundred queued pieces, so the vector can be read afterwards without a
    // lock.
    bool onQueue = queue.sync([&] { return queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueueTest, SyncFromTheQueueItselfRunsInline) {
    SerialQueue queue("Tovira.Test");
    // If the inner call were queued, it would wait for the outer one, which is itself waiting for
    // it.
    int value = queue.sync([&] { return queue.sync([] { return 5; }) + 1; });
    EXPECT_EQ(value, 6);
}

TEST(SerialQueueTest, SyncCarriesExceptionsBack) {
    SerialQueue queue("Tovira.Test");
    EXPECT_THROW(queue.sync([] { throw std::logic_error("bad"); }), std::logic_error);
}

TEST(SerialQueueTest, DestructionFinishesQueuedWork) {
    std::atomic<int> done{0};
    {
        SerialQueue queue("Tovira.Test");
        for (int i = 0; i < 50; ++i) queue.async([&] { ++done; });
    }
    EXPECT_EQ(done, 50);
}

}  // namespace
}  // namespace tovira
