#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace tovira {

// How urgent a queue's work is. Linux has no such classes; the lower ones run
// their thread at a higher nice value so they yield to audio and the interface.
enum class QualityOfService { userInteractive, userInitiated, defaultPriority, utility, background, unspecified };

// A labelled serial queue: one thread running its work one block at a time, in
// the order posted. Destroying it runs what is already queued, then joins.
class SerialQueue {
public:
    explicit SerialQueue(std::string label, QualityOfService qos = QualityOfService::unspecified);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    QualityOfService qualityOfService() const { return qos_; }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    void async(std::function<void()> work);

    // Runs `work` on the queue and waits for its result or exception. Called
    // from the queue itself it runs inline rather than deadlock.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        if (isCurrent()) return work();
        using Result = std::invoke_result_t<F&>;
        std::packaged_task<Result()> task([&work]() -> Result { return work(); });
        auto future = task.get_future();
        async([&task] { task(); });
        return future.get();
    }

private:
    void serve();

    std::string label_;
    QualityOfService qos_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tovira
