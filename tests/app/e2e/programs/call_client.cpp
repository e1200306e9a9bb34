// A call application's client for the call tests, as the sound server sees
// one: it records from the default source and plays a tone into the default
// sink at once, in real time, until SIGTERM or SIGINT. The tests run it
// under a call application's executable name (a copy named "zoom"), so that
// it is known by that name and nothing else.
//
//   call_client [FREQUENCY]   the tone's frequency in Hz, 440 by default

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stopping{false};

void stop(int) { stopping = true; }

constexpr int rate = 48000;
constexpr std::size_t tenth = rate / 10;

pa_simple* open(pa_stream_direction_t direction, const char* stream) {
    const pa_sample_spec format{.format = PA_SAMPLE_FLOAT32LE, .rate = rate, .channels = 1};
    // A tenth of a second a transfer, so that a stop is seen soon.
    const pa_buffer_attr attributes{.maxlength = std::uint32_t(-1),
                                    .tlength = std::uint32_t(tenth * sizeof(float)),
                                    .prebuf = std::uint32_t(-1),
                                    .minreq = std::uint32_t(-1),
                                    .fragsize = std::uint32_t(tenth * sizeof(float))};
    int error = 0;
    pa_simple* simple =
        pa_simple_new(nullptr, "Call", direction, nullptr, stream, &format, nullptr, &attributes, &error);
    if (!simple) std::fprintf(stderr, "call_client: %s: %s\n", stream, pa_strerror(error));
    return simple;
}

}  // namespace

int main(int argc, char** argv) {
    const double frequency = argc > 1 ? std::atof(argv[1]) : 440;
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    pa_simple* microphone = open(PA_STREAM_RECORD, "Microphone");
    pa_simple* speakers = open(PA_STREAM_PLAYBACK, "Speakers");
    if (!microphone || !speakers) return 1;
    std::printf("call_client: recording and playing\n");
    std::fflush(stdout);

    std::thread listening([microphone] {
        std::vector<float> heard(tenth);
        int error = 0;
        while (!stopping && pa_simple_read(microphone, heard.data(), heard.size() * sizeof(float), &error) >= 0) {
        }
    });
    std::vector<float> tone(tenth);
    double phase = 0;
    int error = 0;
    while (!stopping) {
        for (float& sample : tone) {
            sample = float(0.5 * std::sin(phase));
            phase = std::fmod(phase + 2 * M_PI * frequency / rate, 2 * M_PI);
        }
        if (pa_simple_write(speakers, tone.data(), tone.size() * sizeof(float), &error) < 0) break;
    }
    stopping = true;
    listening.join();
    pa_simple_free(speakers);
    pa_simple_free(microphone);
    return 0;
}
