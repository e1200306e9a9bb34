/*
 * Runs AudioProcessMonitor against fake hardware and a clock moved by hand, and checks which
 * process lists reach its callback and how often it reads the hardware. A test sets the fake's
 * process list; a notification or the periodic timer makes the monitor read it, and the callback
 * appends the result to delivered. The monitor works on its own queue, so a test must let that
 * queue finish before it moves time or looks at results, which settle, advance and deliveries take
 * care of.
 */
#include "calls/audio_process_monitor.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/main_queue.h"
#include "platform/fake/fake_audio_hardware.h"

namespace tovira {
namespace {

using Step = FakeAudioHardware::Step;
using Process = CallDetector::Process;
using Processes = std::vector<Process>;

constexpr std::int32_t ownPID = 500;

// Executables by process id; counts the lookups.
class ScriptedProcessInfo final : public ProcessInfo {
public:
    std::int32_t currentProcessID() const override { return ownPID; }
    // Counting in a const method is why the map is mutable. A process id without an entry gives
    // nullopt, as for a program whose path cannot be read.
    std::optional<std::filesystem::path> executablePath(std::int32_t pid) const override {
        std::lock_guard lock(mutex_);
        ++lookups[pid];
        const auto found = executables.find(pid);
        if (found == executables.end()) return std::nullopt;
        return found->second;
    }

    std::map<std::int32_t, std::filesystem::path> executables;
    mutable std::map<std::int32_t, int> lookups;

private:
    mutable std::mutex mutex_;
};

class AudioProcessMonitorTest : public ::testing::Test {
protected:
    AudioProcessMonitorTest() {
        info.executables = {{101, "/opt/zoom/zoom"}, {102, "/opt/google/chrome/chrome"}, {103, "/usr/bin/mystery"}};
    }

    // Waits until the monitor's queue has run what was handed to it.
    void settle() { monitor.queue().sync([] {}); }
    // Lets the queue schedule its timers first, then moves time on.
    void advance(double seconds) {
        settle();
        main.advance(seconds);
        // Waits for the work that the due timers handed to the queue, so that counts can be read
        // right after.
        settle();
    }
    std::vector<Processes> deliveries() {
        // Settles before taking the mutex: the callback needs the same mutex, and waiting with it
        // held could block for good.
        settle();
        std::lock_guard lock(mutex);
        return delivered;
    }
    std::size_t listReads() const {
        std::size_t reads = 0;
        for (const Step step : hardware.calls()) reads += step == Step::processObjectList;
        return reads;
    }

    FakeAudioHardware hardware;
    ScriptedProcessInfo info;
    ManualClock clock;
    ManualMainQueue main{clock};
    std::mutex mutex;
    std::vector<Processes> delivered;
    // Declared last, so it is destroyed first, while the hardware, main queue, mutex and list it
    // uses still exist.
    AudioProcessMonitor monitor{hardware, info, main, [this](const Processes& list) {
                                    std::lock_guard lock(mutex);
                                    delivered.push_back(list);
                                }};
};

TEST_F(AudioProcessMonitorTest, StartDeliversTheProcessesThatRunInputOrOutput) {
    hardware.setProcesses({
        {.object = 1, .pid = 101, .bundleID = "zoom", .input = true, .output = true},
        {.object = 2, .pid = 102, .bundleID = "chrome", .output = true},
        {.object = 3, .pid = 103, .bundleID = "mystery", .input = true, .bundleIDFailure = 1},
        {.object = 4, .pid = 104, .bundleID = "silent"},
        {.object = 5, .pid = 105, .bundleID = "gone", .output = true, .pidFailure = 1},
        {.object = 6, .pid = 106, .bundleID = "unreadable", .input = true, .inputFailure = 1},
        // Sandboxed applications, which the layer lists under negative ids.
        {.object = 7, .pid = -1, .bundleID = "us.zoom.Zoom", .input = true, .output = true},
        {.object = 8, .pid = -2, .bundleID = "net.jami.Jami", .output = true},
    });
    monitor.start();
    // Processes 104, 105 and 106 are missing: one is silent, one has no readable id, and one has
    // its only running direction unreadable. An unreadable bundle identifier just leaves that
    // field empty. The entry for -1 gets its application although no executable is listed for it.
    EXPECT_EQ(deliveries(), (std::vector<Processes>{{
                                {101, "zoom", "us.zoom.xos", true, true},
                                {102, "chrome", "com.google.chrome", false, true},
                                {103, "", std::nullopt, true, false},
                                {-1, "us.zoom.Zoom", "us.zoom.xos", true, true},
                                {-2, "net.jami.Jami", std::nullopt, false, true},
                            }}));
}

TEST_F(AudioProcessMonitorTest, OnlySilentProcessesGiveOneEmptyList) {
    hardware.setProcesses({{.object = 4, .pid = 104, .bundleID = "silent"}});
    monitor.start();
    advance(AudioProcessMonitor::readInterval);
    // One list that is empty, not no list: the first result is delivered even when empty, and the
    // timer's second read finds no change and delivers nothing.
    EXPECT_EQ(deliveries(), std::vector<Processes>{Processes{}});
    EXPECT_EQ(listReads(), 2u);
}

TEST_F(AudioProcessMonitorTest, ABurstOfNotificationsCostsOneReadAfterTheFirst) {
    monitor.start();
    settle();
    hardware.setProcesses({{.object = 1, .pid = 101, .input = true}});
    advance(0.1);
    hardware.setProcesses({{.object = 1, .pid = 101, .input = true, .output = true}});
    advance(0.09);
    EXPECT_EQ(listReads(), 1u);
    // The delay counts from the first notification and is not restarted by the second: changes at
    // 0 and 0.1 s give one read at 0.2 s, which sees both.
    advance(0.01);
    EXPECT_EQ(listReads(), 2u);
    EXPECT_EQ(deliveries().back(), (Processes{{101, "", "us.zoom.xos", true, true}}));
    advance(1);
    EXPECT_EQ(listReads(), 2u);
}

TEST_F(AudioProcessMonitorTest, TheTimerFindsAChangeNoNotificationTold) {
    hardware.setProcesses({{.object = 1, .pid = 101, .output = true}});
    monitor.start();
    settle();
    // Makes reads of the list fail without a notification, so only the timer can notice.
    hardware.fail(Step::processObjectList, 1);
    advance(AudioProcessMonitor::readInterval - 0.1);
    EXPECT_EQ(deliveries().size(), 1u);
    advance(0.1);
    // A list that cannot be read counts as every process gone.
    EXPECT_EQ(deliveries(), (std::vector<Processes>{{{101, "", "us.zoom.xos", false, true}}, {}}));
}

TEST_F(AudioProcessMonitorTest, StartsOnceAndStopsListening) {
    monitor.start();
    monitor.start();
    settle();
    EXPECT_EQ(hardware.listenerCount(AudioHardware::Property::processObjectList), 1u);
    EXPECT_EQ(listReads(), 1u);
    monitor.stop();
    settle();
    EXPECT_EQ(hardware.listenerCount(AudioHardware::Property::processObjectList), 0u);
    hardware.setProcesses({{.object = 1, .pid = 101, .output = true}});
    // After stop neither the change nor two timer periods may cause a read.
    advance(AudioProcessMonitor::readInterval * 2);
    EXPECT_EQ(listReads(), 1u);
    EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(AudioProcessMonitorTest, AProcessIsLookedUpOnceWhileItStaysInTheList) {
    // 107 has no readable executable; that too is remembered.
    hardware.setProcesses({{.object = 7, .pid = 107, .input = true}, {.object = 1, .pid = 101, .input = true}});
    monitor.start();
    advance(AudioProcessMonitor::readInterval);
    hardware.setProcesses({{.object = 7, .pid = 107, .input = true, .output = true},
                           {.object = 1, .pid = 101, .input = true}});
    advance(AudioProcessMonitor::debounceDelay);
    EXPECT_EQ(info.lookups[107], 1);
    EXPECT_EQ(info.lookups[101], 1);
    // 107 leaves the list and what was remembered goes with it; a process id may later belong to
    // another program. On its return it is looked up again, while 101, which stayed, is not.
    hardware.setProcesses({{.object = 1, .pid = 101, .input = true}});
    advance(AudioProcessMonitor::debounceDelay);
    hardware.setProcesses({{.object = 7, .pid = 107, .input = true}, {.object = 1, .pid = 101, .input = true}});
    advance(AudioProcessMonitor::debounceDelay);
    EXPECT_EQ(info.lookups[107], 2);
    EXPECT_EQ(info.lookups[101], 1);
    EXPECT_EQ(deliveries().back().front(), (Process{107, "", std::nullopt, true, false}));
}

}  // namespace
}  // namespace tovira
