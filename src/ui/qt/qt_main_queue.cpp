/*
 * Runs posted work and timers from the Qt event loop. The calls that add work put it in queue_ and
 * wake the pump with a posted event. That event, or the pump's timer running out, leads to serve
 * on the main thread, which runs what is ready and arms the timer for the next due time.
 */
#include "ui/qt/qt_main_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovira::qt {

namespace {

std::int64_t toNanos(double seconds) { return seconds <= 0 ? 0 : std::llround(seconds * 1e9); }

const QEvent::Type serveEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Lives on the main thread: receives the wake-up events and owns the timer.
class QtMainQueue::Pump final : public QObject {
public:
    explicit Pump(QtMainQueue& queue) : queue_(queue) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { queue_.serve(); });
    }

    void arm(std::uint64_t due, std::uint64_t now) {
        // Rounded up, so the timer never fires before the work is due.
        const std::uint64_t nanos = due > now ? due - now : 0;
        // 1,200,000 ns become 2 ms. A wait too long for an int is cut to the largest one; the
        // timer then fires early, serve finds nothing due and arms it again.
        const auto millis = static_cast<std::int64_t>(
            std::min<std::uint64_t>((nanos + 999'999) / 1'000'000, std::numeric_limits<int>::max()));
        timer_.start(static_cast<int>(millis));
    }
    void disarm() { timer_.stop(); }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == serveEvent) queue_.serve();
    }

private:
    QtMainQueue& queue_;
    QTimer timer_;
};

QtMainQueue::QtMainQueue(const Clock& clock)
    : clock_(clock), mainThread_(std::this_thread::get_id()), pump_(std::make_unique<Pump>(*this)) {}

// The pump goes first: Qt drops the wake-ups still posted to it.
QtMainQueue::~QtMainQueue() { pump_.reset(); }

void QtMainQueue::async(std::function<void()> work) {
    queue_.post(std::move(work));
    wake();
}

TimerHandle QtMainQueue::after(double delay, std::function<void()> work, double) {
    TimerHandle handle = queue_.schedule(clock_.hostTime() + static_cast<std::uint64_t>(toNanos(delay)), 0,
                                         std::move(work));
    wake();
    return handle;
}

TimerHandle QtMainQueue::every(double interval, std::function<void()> work, double) {
    // At least 1 ns, because a repeat of 0 is what `after` passes for a timer that fires once.
    const std::int64_t nanos = std::max<std::int64_t>(toNanos(interval), 1);
    TimerHandle handle = queue_.schedule(clock_.hostTime() + static_cast<std::uint64_t>(nanos), nanos, std::move(work));
    wake();
    return handle;
}

bool QtMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void QtMainQueue::wake() {
    // Only the caller that turns the flag from false to true posts an event; the others rely on
    // that one.
    if (wakePending_.exchange(true)) return;
    QCoreApplication::postEvent(pump_.get(), new QEvent(serveEvent));
}

void QtMainQueue::serve() {
    // Cleared before the work runs, so anything posted from here on wakes the loop again. Cleared
    // at the end, work that arrived after the last runPosted would find the flag set and be left
    // waiting.
    wakePending_ = false;
    // Posted work runs before the timers and again after each one, so what a timer posts does not
    // wait behind the other due timers.
    queue_.runPosted();
    while (queue_.runOneDueTimer(clock_.hostTime())) queue_.runPosted();
    if (auto due = queue_.nextDue()) {
        pump_->arm(*due, clock_.hostTime());
    } else {
        pump_->disarm();
    }
}

}  // namespace tovira::qt
