/*
 * Runs posted blocks one at a time on a thread that the constructor starts and the destructor
 * joins. Callers append under the mutex and signal; the thread takes the front block under the
 * same mutex, then runs it unlocked.
 */
#include "base/serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tovira {
namespace {

int niceValue(QualityOfService qos) {
    switch (qos) {
        case QualityOfService::utility: return 5;
        case QualityOfService::background: return 10;
        default: return 0;
    }
}

}  // namespace

SerialQueue::SerialQueue(std::string label, QualityOfService qos) : label_(std::move(label)), qos_(qos) {
    thread_ = std::thread([this] { serve(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void SerialQueue::serve() {
    // Thread names are limited to 15 bytes; the label's start is the telling part.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    if (int nice = niceValue(qos_); nice != 0) {
        // Linux keeps nice values per thread, so passing the thread id from the thread itself
        // leaves the rest of the process alone.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // Testing the deque rather than the flag lets a stopping queue drain before it leaves.
            if (work_.empty()) return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        // The mutex is free here, so a block may post to its own queue.
        work();
    }
}

}  // namespace tovira
