/*
 * Tests the PulseAudio side of the audio hardware interface, first without a server and then
 * against a running one. A test creates an I/O procedure on a device, starts it and lets
 * Deliveries collect what arrives on a serial queue, while TimedPlayback, paplay or a Spawned
 * player makes the sound to be found. The server and the queue work beside the test's thread, so
 * results are polled with eventually. Before a test lets go of what a callback refers to, it stops
 * the device or removes the listener and then drains the queue.
 */
#include "platform/linux/audio/pulse_audio_hardware.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/sound_server_tools.h"
#include "platform/linux/timed_playback.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tovira {
namespace {

using namespace std::chrono_literals;

// Waits (really: the server runs in real time) until `done`, at most `limit`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 3000ms) {
    // The steady clock keeps the limit right when the system's time is set during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is tried before the deadline is looked at, so one that holds already
        // succeeds at once, and one that comes true during the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The deliveries of one I/O procedure, with the host time of each sample.
class Deliveries {
public:
    // The procedure holds a bare pointer to this object, so the device must be stopped and the
    // queue drained before the object goes. It runs on the queue while the test's thread reads the
    // results, hence the lock in each method.
    AudioIOBlock block() {
        return [this](std::span<const DeviceBuffer> input, const AudioTimeStamp& time) {
            std::lock_guard lock(mutex_);
            // Deliveries without input count too, so count tells whether the procedure runs at all
            // and not whether there was sound.
            ++count_;
            if (input.empty()) return;
            channels_ = input.front().channelCount;
            // Once set it stays set: a single delivery with a valid host time is enough.
            stamped_ = stamped_ || time.hostTimeValid;
            const auto* samples = static_cast<const float*>(input.front().data);
            // The bytes are divided down to frames: 3840 bytes of stereo floats are 960 samples,
            // or 480 frames.
            const std::size_t frames = input.front().byteSize / sizeof(float) / channels_;
            for (std::size_t frame = 0; frame < frames; ++frame) {
                // Looks at the first channel alone; the samples are interleaved, so a frame is
                // channels_ samples further on.
                const float sample = samples[frame * channels_];
                if (!onset_ && time.hostTimeValid && std::abs(sample) > threshold) {
                    // The buffer's time belongs to its first frame, and later frames are offset at
                    // 48000 Hz: frame 480 is 10 000 000 ns, or 10 ms, later. Multiplying before
                    // dividing keeps the fraction that 1'000'000'000 / 48000 would lose.
                    onset_ = time.hostTime + frame * 1'000'000'000ull / 48000;
                }
            }
        };
    }

    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::uint32_t channels() const {
        std::lock_guard lock(mutex_);
        return channels_;
    }
    bool stamped() const {
        std::lock_guard lock(mutex_);
        return stamped_;
    }
    // The host time of the first sample above the threshold.
    std::optional<std::uint64_t> onset() const {
        std::lock_guard lock(mutex_);
        return onset_;
    }

    // Quieter samples count as silence, so that slight noise before the sound does not set the
    // onset.
    static constexpr float threshold = 0.05f;

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::uint32_t channels_ = 0;
    bool stamped_ = false;
    std::optional<std::uint64_t> onset_;
};

// Milliseconds from `expected` to `actual`.
double millisecondsLate(std::uint64_t actual, std::uint64_t expected) {
    // Both are made double before subtracting, since the difference of unsigned values would wrap
    // when the sound comes early. Five milliseconds early gives -5.
    return (double(actual) - double(expected)) / 1e6;
}

TEST(PulseAudioHardwareTest, WithoutAServerEveryStepFailsWithTheServersError) {
    testing::TempDir dir;
    ProcProcessInfo processes;
    const auto log = std::make_shared<CapturingLogSink>();
    // The socket named here lies in a fresh temporary directory where nothing listens, so
    // connecting fails at once whether or not the machine has a server.
    PulseAudioHardware hardware(processes, Logger(log, "recording"), "unix:" + (dir / "no-server").string());

    // An arbitrary value that must still be there afterwards: a failed step leaves its output
    // argument alone. The list with 5 in it serves the same end.
    AudioObjectID device = 77;
    EXPECT_NE(hardware.defaultInputDevice(device), audioOK);
    EXPECT_EQ(device, 77u);
    std::vector<AudioObjectID> list{5};
    EXPECT_NE(hardware.processObjectList(list), audioOK);
    EXPECT_EQ(list, std::vector<AudioObjectID>{5});
    ProcessTapDescription tap;
    tap.uuid = Uuid::random();
    AudioObjectID tapID = 0;
    EXPECT_NE(hardware.createProcessTap(tap, tapID), audioOK);
    SerialQueue queue("Tovira.Test");
    IOProcID proc = 0;
    EXPECT_NE(hardware.createIOProc(1, queue, [](auto, const auto&) {}, proc), audioOK);

    // A listener can wait for a server all the same.
    AudioListenerID listener = 0;
    EXPECT_EQ(hardware.addListener(AudioHardware::Property::defaultInputDevice, [](auto work) { work(); }, [] {},
                                   listener),
              audioOK);
    EXPECT_EQ(hardware.removeListener(AudioHardware::Property::defaultInputDevice, listener), audioOK);
    // The loss is told once, not at every step.
    EXPECT_EQ(log->records().size(), 1u);
}

class PulseAudioHardwareSoundServerTest : public testing::SoundServerTest {
protected:
    void TearDown() override {
        // Later tests find the server as the script made it.
        testing::setDefaultSource(microphone);
    }

    AudioObjectID source(const std::string& name) {
        // The device's name is its description; the sources are few.
        for (AudioObjectID device = 1; device < 64; ++device) {
            std::vector<AudioObjectID> streams;
            if (hardware.inputStreams(device, streams) != audioOK) continue;
            std::string description;
            hardware.deviceName(device, description);
            if (description == name) return device;
        }
        return noAudioObject;
    }

    AudioObjectID defaultInput() {
        // Stays noAudioObject when the call fails. A helper that returns a value cannot use
        // ASSERT, which returns without one, so the failure is recorded and the test goes on.
        AudioObjectID device = noAudioObject;
        EXPECT_EQ(hardware.defaultInputDevice(device), audioOK);
        return device;
    }

    // Starts a reader of the device into `deliveries`; none when it did not start.
    std::optional<IOProcID> startReading(AudioObjectID device, Deliveries& deliveries) {
        IOProcID proc = 0;
        // A procedure has to be created before the device can be started with it. The caller keeps
        // the returned id, which stopDevice and destroyIOProc need later.
        if (hardware.createIOProc(device, queue, deliveries.block(), proc) != audioOK) return std::nullopt;
        if (hardware.startDevice(device, proc) != audioOK) return std::nullopt;
        return proc;
    }

    // The process information and the log come before the hardware, whose initializer uses both;
    // members are initialized in the order of their declaration.
    ProcProcessInfo processes;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    PulseAudioHardware hardware{processes, Logger(log, "recording")};
    SerialQueue queue{"Tovira.Test"};
};

TEST_F(PulseAudioHardwareSoundServerTest, TheDefaultInputIsTheDefaultSourceAndFollowsIt) {
    AudioObjectID device = noAudioObject;
    ASSERT_EQ(hardware.defaultInputDevice(device), audioOK);
    ASSERT_NE(device, noAudioObject);
    std::string name;
    ASSERT_EQ(hardware.deviceName(device, name), audioOK);
    EXPECT_EQ(name, "Microphone");
    std::vector<AudioObjectID> streams;
    ASSERT_EQ(hardware.inputStreams(device, streams), audioOK);
    ASSERT_EQ(streams.size(), 1u);
    AudioStreamDescription format;
    ASSERT_EQ(hardware.streamFormat(streams.front(), format), audioOK);
    EXPECT_EQ(format, (AudioStreamDescription{48000, 1, SampleKind::float32, true}));

    std::mutex mutex;
    std::condition_variable heard;
    int notifications = 0;
    AudioListenerID listener = 0;
    // The first function decides where the notification runs, here on the test's queue, and the
    // second is the notification itself. That one refers to local variables, so the listener must
    // be removed and the queue drained before the test returns.
    ASSERT_EQ(hardware.addListener(
                  AudioHardware::Property::defaultInputDevice, [this](auto work) { queue.async(std::move(work)); },
                  [&] {
                      std::lock_guard lock(mutex);
                      ++notifications;
                      heard.notify_all();
                  },
                  listener),
              audioOK);
    ASSERT_TRUE(testing::setDefaultSource(headset));
    {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting as well, so a notification that came before this
        // line is not missed.
        EXPECT_TRUE(heard.wait_for(lock, 3s, [&] { return notifications > 0; }));
    }
    AudioObjectID now = noAudioObject;
    ASSERT_EQ(hardware.defaultInputDevice(now), audioOK);
    EXPECT_NE(now, device);
    ASSERT_EQ(hardware.deviceName(now, name), audioOK);
    EXPECT_EQ(name, "Headset Microphone");

    // A monitor of a sink is no microphone.
    ASSERT_TRUE(testing::setDefaultSource(speakersMonitor));
    EXPECT_TRUE(eventually([&] {
        // Starts as something other than noAudioObject, so the condition holds just when the call
        // itself wrote that value. The call has to succeed: no microphone is an answer, not an
        // error.
        AudioObjectID current = 1;
        return hardware.defaultInputDevice(current) == audioOK && current == noAudioObject;
    }));
    EXPECT_EQ(hardware.removeListener(AudioHardware::Property::defaultInputDevice, listener), audioOK);
    // What was handed to the queue before still runs, while what it uses is here.
    queue.sync([] {});
}

TEST_F(PulseAudioHardwareSoundServerTest, ADeliveryIsStampedWithTheHostTimeItWasCaptured) {
    const AudioObjectID device = defaultInput();
    Deliveries deliveries;
    const std::optional<IOProcID> reading = startReading(device, deliveries);
    ASSERT_TRUE(reading);
    const IOProcID proc = *reading;
    testing::TimedPlayback feed(microphoneFeed);
    // Lies 200 ms ahead, so that the playback stream can be set up before its first sample is due.
    const std::uint64_t at = SystemClock().hostTime() + 200'000'000;
    feed.play(testing::TimedPlayback::tone(0.2, 0.5f), at);
    ASSERT_TRUE(eventually([&] { return deliveries.onset().has_value(); }));
    EXPECT_TRUE(deliveries.stamped());
    EXPECT_EQ(deliveries.channels(), 1u);
    // The onset may be up to 30 ms early or late.
    EXPECT_NEAR(millisecondsLate(*deliveries.onset(), at), 0, 30);

    ASSERT_EQ(hardware.stopDevice(device, proc), audioOK);
    // An empty task run with sync returns when the tasks queued before it are done, so a delivery
    // already under way is still in the count taken next.
    queue.sync([] {});
    const int delivered = deliveries.count();
    std::this_thread::sleep_for(100ms);
    queue.sync([] {});
    // Neither the 100 ms since the stop nor the tasks drained after them brought another delivery.
    EXPECT_EQ(deliveries.count(), delivered);
    EXPECT_EQ(hardware.destroyIOProc(device, proc), audioOK);
    // A destroyed procedure cannot be started again, although the device is still there.
    EXPECT_NE(hardware.startDevice(device, proc), audioOK);
}

TEST_F(PulseAudioHardwareSoundServerTest, TheTapHearsTheDefaultSinkInStereo) {
    ProcessTapDescription tap;
    tap.uuid = Uuid::random();
    AudioObjectID tapID = noAudioObject;
    // The tap comes first, because the aggregate device refers to it by the text of its uuid and
    // is refused when the tap is unknown.
    ASSERT_EQ(hardware.createProcessTap(tap, tapID), audioOK);
    AudioStreamDescription format;
    ASSERT_EQ(hardware.tapFormat(tapID, format), audioOK);
    EXPECT_EQ(format, (AudioStreamDescription{48000, 2, SampleKind::float32, true}));
    AggregateDeviceDescription aggregate;
    aggregate.name = "Tovira";
    aggregate.uid = Uuid::random().text();
    aggregate.taps = {{tap.uuid.text(), true}};
    AudioObjectID device = noAudioObject;
    // The tap cannot be read by itself here: the I/O procedure goes on the aggregate device that
    // contains it.
    ASSERT_EQ(hardware.createAggregateDevice(aggregate, device), audioOK);

    Deliveries deliveries;
    const std::optional<IOProcID> reading = startReading(device, deliveries);
    ASSERT_TRUE(reading);
    const IOProcID proc = *reading;
    // The qualified name is needed: inside its own initializer, plain speakers would mean the
    // variable being declared and not the sink's name.
    testing::TimedPlayback speakers(SoundServerTest::speakers);
    const std::uint64_t at = SystemClock().hostTime() + 200'000'000;
    speakers.play(testing::TimedPlayback::tone(0.2, 0.5f), at);
    ASSERT_TRUE(eventually([&] { return deliveries.onset().has_value(); }));
    EXPECT_EQ(deliveries.channels(), 2u);
    EXPECT_NEAR(millisecondsLate(*deliveries.onset(), at), 0, 30);

    // Taken down in the reverse order of the setup: the procedure, then the device that uses the
    // tap, then the tap.
    EXPECT_EQ(hardware.stopDevice(device, proc), audioOK);
    queue.sync([] {});
    EXPECT_EQ(hardware.destroyIOProc(device, proc), audioOK);
    EXPECT_EQ(hardware.destroyAggregateDevice(device), audioOK);
    EXPECT_EQ(hardware.destroyProcessTap(tapID), audioOK);
    // The id of a destroyed tap is no longer accepted.
    EXPECT_NE(hardware.tapFormat(tapID, format), audioOK);
}

TEST_F(PulseAudioHardwareSoundServerTest, StepsOnWhatIsNotThereFail) {
    struct Case {
        const char* what;
        std::function<AudioStatus()> step;
    };
    // The descriptions are captured by reference and must outlive the loop that runs the steps, so
    // they are declared ahead of the table.
    ProcessTapDescription excluding;
    excluding.uuid = Uuid::random();
    excluding.excludedProcesses = {::getpid()};
    ProcessTapDescription muting;
    muting.uuid = Uuid::random();
    muting.muteBehavior = ProcessTapDescription::MuteBehavior::muted;
    AggregateDeviceDescription unknownTap;
    unknownTap.taps = {{Uuid::random().text(), true}};
    const std::vector<Case> cases{
        {"a tap that excludes a process",
         [&] {
             // Each step has an output of its own, since just the returned status is of interest.
             AudioObjectID tap = 0;
             return hardware.createProcessTap(excluding, tap);
         }},
        {"a tap that mutes", [&] {
             AudioObjectID tap = 0;
             return hardware.createProcessTap(muting, tap);
         }},
        {"an aggregate device over an unknown tap", [&] {
             AudioObjectID device = 0;
             return hardware.createAggregateDevice(unknownTap, device);
         }},
        {"a reader on no device", [&] {
             IOProcID proc = 0;
             return hardware.createIOProc(0x3fff'ffff, queue, [](auto, const auto&) {}, proc);
         }},
        {"the name of no device", [&] {
             std::string name;
             return hardware.deviceName(0x3fff'ffff, name);
         }},
        {"a process that uses no audio", [&] {
             std::int32_t pid = 0;
             return hardware.processID(0x3fff'ffff, pid);
         }},
    };
    // A step that succeeds is reported by its description, and the ones after it still run.
    for (const Case& test : cases) EXPECT_NE(test.step(), audioOK) << test.what;
}

TEST_F(PulseAudioHardwareSoundServerTest, TheProcessListShowsWhoRecordsAndWhoPlays) {
    // A process with a usable id has that id as its audio object too, so the test can look for
    // itself in the list.
    const auto self = static_cast<AudioObjectID>(::getpid());
    const auto state = [&](AudioObjectID process) {
        std::vector<AudioObjectID> list;
        bool input = false;
        bool output = false;
        // A process may go between the listing and the questions about it, so a failed question
        // counts as absent as well. One that is listed but neither records nor plays gives an
        // empty text, and one that does both gives "inputoutput".
        if (hardware.processObjectList(list) != audioOK || std::find(list.begin(), list.end(), process) == list.end() ||
            hardware.processIsRunningInput(process, input) != audioOK ||
            hardware.processIsRunningOutput(process, output) != audioOK) {
            return std::string("absent");
        }
        return std::string(input ? "input" : "") + (output ? "output" : "");
    };
    // Atomic because the listener adds to it on the queue while the test's thread reads it.
    std::atomic<int> changes = 0;
    AudioListenerID listener = 0;
    ASSERT_EQ(hardware.addListener(
                  AudioHardware::Property::processObjectList, [this](auto work) { queue.async(std::move(work)); },
                  [&] { ++changes; }, listener),
              audioOK);

    const AudioObjectID device = defaultInput();
    Deliveries deliveries;
    const std::optional<IOProcID> reading = startReading(device, deliveries);
    ASSERT_TRUE(reading);
    const IOProcID proc = *reading;
    EXPECT_TRUE(eventually([&] { return state(self) == "input"; })) << state(self);
    // The listener runs on its queue, which may come to it after the list itself changed.
    EXPECT_TRUE(eventually([&] { return changes.load() > 0; }));
    std::int32_t pid = 0;
    ASSERT_EQ(hardware.processID(self, pid), audioOK);
    EXPECT_EQ(pid, ::getpid());
    std::string bundleID;
    ASSERT_EQ(hardware.processBundleID(self, bundleID), audioOK);
    // Without an application id on its client, a process is known by the file name of its
    // executable.
    EXPECT_EQ(bundleID, processes.executablePath(::getpid())->filename().string());

    // Another process plays: paplay of a second of silence.
    testing::TempDir dir;
    // A header of 44 bytes and 48000 frames of two zero bytes each, which is one second.
    std::vector<char> wave(44 + 96000, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        // WAVE numbers have their lowest byte first: 48000, or 0xBB80, is stored as 80 BB 00 00.
        for (int byte = 0; byte < 4; ++byte) wave[at + byte] = char((value >> (8 * byte)) & 0xff);
    };
    std::memcpy(wave.data(), "RIFF", 4);
    // The size counts what follows the first eight bytes: 36 of the header and 96000 of samples.
    put32(4, 36 + 96000);
    std::memcpy(wave.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    // One write fills two 16-bit fields: the low half lands at offset 20 and the high half at 22.
    put32(20, 1 | (1 << 16));  // PCM, one channel
    put32(24, 48000);
    // Bytes per second: 48000 frames of two bytes.
    put32(28, 96000);
    put32(32, 2 | (16 << 16));  // two bytes a frame, 16 bits
    std::memcpy(wave.data() + 36, "data", 4);
    put32(40, 96000);
    // The size is given explicitly because the data is full of zero bytes, at the first of which a
    // plain C string would end.
    const auto file = dir.write("silence.wav", std::string_view(wave.data(), wave.size()));
    std::string path = file.string();
    char program[] = "paplay";
    char* arguments[] = {program, path.data(), nullptr};
    pid_t player = 0;
    // posix_spawnp returns an error number and not -1, so zero is success. The player gets the
    // test's own environment.
    ASSERT_EQ(posix_spawnp(&player, "paplay", nullptr, nullptr, arguments, environ), 0);
    const auto playerObject = static_cast<AudioObjectID>(player);
    // This and the name below have to be found while the second of silence is still playing.
    EXPECT_TRUE(eventually([&] { return state(playerObject) == "output"; })) << state(playerObject);
    ASSERT_EQ(hardware.processBundleID(playerObject, bundleID), audioOK);
    EXPECT_EQ(bundleID, "pacat");  // paplay is a name of pacat
    // The player ends by itself after its second. Waiting for it first also clears it from the
    // system's process table.
    waitpid(player, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return state(playerObject) == "absent"; }));

    // A stopped device's stream is gone.
    EXPECT_EQ(hardware.stopDevice(device, proc), audioOK);
    EXPECT_TRUE(eventually([&] { return state(self) == "absent"; })) << state(self);
    EXPECT_EQ(hardware.destroyIOProc(device, proc), audioOK);
    EXPECT_EQ(hardware.removeListener(AudioHardware::Property::processObjectList, listener), audioOK);
    queue.sync([] {});
}

// A program of the test's own, ended (and waited for) when the value goes.
class Spawned {
public:
    explicit Spawned(std::vector<std::string> arguments) {
        // The pointers lead into the strings of the parameter, which live until the constructor
        // returns and so outlast the call that needs them. The list has to end with a null
        // pointer.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Spawned() {
        // Nothing was started. The check also keeps kill from getting -1, which would signal each
        // process the user may signal, or 0, which means the whole process group.
        if (pid_ <= 0) return;
        // unshare waits out a SIGTERM for its child: that is ended first,
        // and unshare ends with it.
        std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        // The file lists the ids of the direct children, separated by spaces. The loop ends at its
        // end, or at once when it could not be opened.
        for (pid_t child = 0; children >> child;) ::kill(child, SIGTERM);
        ::kill(pid_, SIGTERM);
        // Collects the ended program, so that none is left behind as a zombie.
        waitpid(pid_, nullptr, 0);
    }
    // A copy would signal and wait for the same process a second time, when its id may belong to
    // another.
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // Tells that the program was started, not that it is still alive.
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Plays silence until it is ended, with `before` in front of the player and
// `properties` on its client.
std::vector<std::string> silentPlayer(std::vector<std::string> before, const std::vector<std::string>& properties) {
    // The order matters: a wrapper such as unshare with its options comes first, then the player,
    // then the player's own options.
    std::vector<std::string> arguments = std::move(before);
    arguments.push_back("paplay");
    for (const std::string& property : properties) arguments.push_back("--property=" + property);
    // /dev/zero has no header, hence the raw format spelled out, and it never ends, so the player
    // stops when its Spawned goes. Zero bytes read as floats are the value 0.
    for (const char* argument : {"--raw", "--format=float32le", "--rate=48000", "--channels=1", "/dev/zero"}) {
        arguments.push_back(argument);
    }
    return arguments;
}

TEST_F(PulseAudioHardwareSoundServerTest, ASandboxedApplicationIsOneProcessKnownByItsOwnName) {
    // Whether the machine lets a test make a process namespace of its own.
    if (!testing::runProgram({"unshare", "--pid", "--fork", "true"})) GTEST_SKIP() << "no process namespaces here";
    // The identifier and process id of every listed process that plays.
    const auto players = [&] {
        // Holds a list for each identifier, so that an application wrongly shown as two processes
        // has two entries and can be told from one.
        std::map<std::string, std::vector<std::int32_t>> found;
        std::vector<AudioObjectID> list;
        if (hardware.processObjectList(list) != audioOK) return found;
        for (const AudioObjectID process : list) {
            bool output = false;
            std::int32_t pid = 0;
            std::string bundleID;
            // A process that went since the listing, or that does not play, is passed over, and
            // the others are still reported.
            if (hardware.processIsRunningOutput(process, output) != audioOK || !output ||
                hardware.processID(process, pid) != audioOK || hardware.processBundleID(process, bundleID) != audioOK) {
                continue;
            }
            found[bundleID].push_back(pid);
        }
        return found;
    };

    // A player in a process namespace of its own tells the id 1 there.
    Spawned inNamespace(silentPlayer({"unshare", "--pid", "--fork", "--kill-child"}, {}));
    // Two clients of one Flatpak application, as PipeWire names them.
    const std::vector<std::string> flatpak{"application.process.id=2", "pipewire.access.portal.app_id=us.zoom.Zoom"};
    // Both players claim the process id 2 and the same application, so the two clients must come
    // out as one process.
    Spawned zoomAudio(silentPlayer({}, flatpak));
    Spawned zoomRinger(silentPlayer({}, flatpak));
    ASSERT_TRUE(inNamespace.running() && zoomAudio.running() && zoomRinger.running());

    const auto seen = [&] {
        const auto found = players();
        const auto zoom = found.find("us.zoom.Zoom");
        const auto pacat = found.find("pacat");
        // The ids the clients claim mean nothing in this namespace, so a negative one is expected
        // in their place. For pacat any negative entry will do, since an ordinary player with an
        // id of its own may be listed beside it.
        return zoom != found.end() && zoom->second.size() == 1 && zoom->second.front() < 0 && pacat != found.end() &&
               std::any_of(pacat->second.begin(), pacat->second.end(), [](std::int32_t pid) { return pid < 0; });
    };
    // The limit is longer than usual, since three programs have to start and connect first.
    EXPECT_TRUE(eventually(seen, 5000ms));
    // Nothing is taken for the process that has the id 1 here.
    std::vector<AudioObjectID> list;
    ASSERT_EQ(hardware.processObjectList(list), audioOK);
    // The namespaced player claims the id 1, which on the machine itself is the init process.
    EXPECT_EQ(std::count(list.begin(), list.end(), AudioObjectID(1)), 0);
}

}  // namespace
}  // namespace tovira
