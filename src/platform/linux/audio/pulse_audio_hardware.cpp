#include "platform/linux/audio/pulse_audio_hardware.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "platform/linux/audio/pulse_loop.h"
#include "platform/linux/audio/pulse_stream.h"

namespace tovira {
namespace {

// The server's description of a stream's samples: kind, rate and channels.
using SampleFormat = pa_sample_spec;

// How long a step waits for the server before it gives up.
constexpr pa_usec_t answerTimeout = 5 * PA_USEC_PER_SEC;
// The audio a record stream hands over at a time: long enough that a
// recording costs little (every delivery is metered and written by itself),
// short enough for the meters that watch a track.
constexpr pa_usec_t fragmentLength = 40 * PA_USEC_PER_MSEC;
// A new stream can show corked for a few milliseconds before it runs.
constexpr pa_usec_t settleTime = 100 * PA_USEC_PER_MSEC;
// While a recording runs, the connection's thread wakes at most this often
// for what the server sends, so that audio sent in pieces of a few
// milliseconds is taken in few larger ones.
constexpr std::chrono::microseconds quietTime{20'000};
// While a listener waits for a server that went away, it is looked for this often.
constexpr pa_usec_t reconnectInterval = PA_USEC_PER_SEC;
// A leg of the output's capture lays its audio right after what it gave
// before; only when its stamps stray this far (an overrun, a stall) does it
// go by them again.
constexpr double legDriftSeconds = 0.05;
// A leg this far behind the newest one holds up the mix no longer: what it
// brings later is mixed where it is still pending.
constexpr double legStallSeconds = 0.3;

// Object ids: a source is its index + 1 (index 0 is a real source, id 0 is
// none); taps and aggregate devices count in ranges of their own.
constexpr AudioObjectID firstTap = 0x4000'0000;
constexpr AudioObjectID firstAggregate = 0x5000'0000;
// Process objects are process ids, and, for the applications whose processes
// the system shows under no id of ours (a sandbox's), ids from here on.
constexpr AudioObjectID firstApplication = 0x6000'0000;

AudioObjectID sourceObject(std::uint32_t index) { return index + 1; }
bool isSourceObject(AudioObjectID object) { return object != noAudioObject && object < firstTap; }
std::uint32_t sourceIndex(AudioObjectID object) { return object - 1; }
bool isAggregateObject(AudioObjectID object) { return object >= firstAggregate; }

// The property PipeWire's pulse server gives a sandboxed client: the
// application id its portal knows (a Flatpak's id).
constexpr const char* portalAppIDProperty = "pipewire.access.portal.app_id";

std::optional<std::int32_t> processIDProperty(const pa_proplist* properties) {
    if (properties == nullptr) return std::nullopt;
    const char* text = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    if (text == nullptr) return std::nullopt;
    std::int32_t pid = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, pid);
    if (error != std::errc() || rest != end || pid <= 0) return std::nullopt;
    return pid;
}

// The time of a timer `usec` from now. The main loop's timers run on the
// wall clock; the waits here are short enough that a jump of it only moves
// one of them.
timeval fromNow(pa_usec_t usec) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, usec);
    return when;
}

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Sample memory for deliveries, reused once their procedure ran.
class ChunkPool {
public:
    // An empty chunk, with room from an earlier delivery when there is one.
    std::vector<float> take() {
        std::vector<float> chunk;
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                chunk = std::move(free_.back());
                free_.pop_back();
            }
        }
        chunk.clear();
        return chunk;
    }

    void give(std::vector<float> chunk) {
        std::lock_guard lock(mutex_);
        if (free_.size() < 16) free_.push_back(std::move(chunk));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<float>> free_;
};

}  // namespace

class PulseAudioHardware::Server {
public:
    Server(const ProcessInfo& processes, Logger logger, std::optional<std::string> address);
    ~Server();

    // With the lock held, from here on.

    // Whether the server answers and its state is known, reaching it if need be.
    AudioStatus connect();
    AudioObjectID defaultInput() const;
    // The processes that are listed, by process id.
    struct ProcessState {
        bool input = false;
        bool output = false;
        friend bool operator==(const ProcessState&, const ProcessState&) = default;
    };
    std::map<std::int32_t, ProcessState> processes() const;

    struct Source {
        std::string name;
        std::string description;
        SampleFormat sampleFormat{};
        pa_channel_map map{};
        bool isMonitor = false;
        // The source this one is made from (a remapped microphone's), if any.
        std::string master;
    };
    struct Sink {
        std::string name;
        std::string monitor;
        SampleFormat sampleFormat{};
    };
    struct Stream {
        std::uint32_t client = PA_INVALID_INDEX;
        std::uint32_t sink = PA_INVALID_INDEX;  // a playback stream's
        std::optional<std::int32_t> pid;
        bool corked = false;
        bool settled = false;
        std::optional<pa_usec_t> settlesAt;  // when its state is read again
        bool settling = false;               // that read is under way
    };
    struct Tap {
        std::string uid;
        std::string source;  // the monitor's name
        double sampleRate = 0;
    };
    struct Reader;
    // One record stream of a reader, on one source.
    struct Leg {
        Reader* reader = nullptr;
        std::string source;
        pa_stream* stream = nullptr;
        // The host time of the next frame it brings, once it brought some.
        std::optional<double> next;
    };
    struct Reader {
        // A device's one source. A tap's reader instead follows the output:
        // it has a leg on the monitor of the default sink, whichever that is
        // now, and one on the monitor of every other sink a process plays
        // to, and hands over their mix.
        std::string source;
        bool followsOutput = false;
        SampleFormat sampleFormat{};
        pa_channel_map map{};
        AudioObjectID device = noAudioObject;
        SerialQueue* queue = nullptr;
        std::shared_ptr<AudioIOBlock> block;
        std::shared_ptr<ChunkPool> pool = std::make_shared<ChunkPool>();
        std::vector<std::unique_ptr<Leg>> legs;
        bool running = false;  // started and not stopped, with streams or waiting for the server
        // The mix not yet handed over, from host time `mixStart` on.
        std::optional<double> mixStart;
        std::vector<float> mix;

        // Hands what a leg's stream holds on: a device's to the queue,
        // stamped with the time of its first frame; a tap's into the mix.
        // (The stream is given: while it starts, it is not yet the leg's.)
        void take(Leg& leg, pa_stream* from);
        double ticksPerFrame() const;
        void addToMix(const float* samples, std::size_t frames, double time);
        // Hands over the mix as far as every leg that keeps up has brought
        // its audio; all of it when `everything`.
        void emit(bool everything);
        void deliver(std::vector<float>& chunk, AudioTimeStamp stamp);
    };
    struct Listener {
        Property property;
        AudioListenerDispatch dispatch;
        std::shared_ptr<std::function<void()>> block;
    };

    const Source* source(AudioObjectID object) const;
    // The reader of that procedure on that device, or none.
    Reader* reader(AudioObjectID device, IOProcID proc);
    // A listed process's state; fails for one that is not listed.
    AudioStatus processState(AudioObjectID process, ProcessState& state) const;
    // Opens a leg's record stream, without waiting for it; none when the
    // server refuses it at once.
    pa_stream* open(Reader& reader, Leg& leg, AudioStatus& failure);
    // The monitors a tap's reader hears: the default sink's first.
    std::vector<std::string> followedSources() const;
    // Gives a tap's reader the legs it should have now, ending the others.
    void follow(Reader& reader);
    void follow();
    // Ends a leg, handing on what its stream still holds.
    void closeLeg(Reader& reader, Leg& leg);
    // The process object a stream belongs to, when it belongs to one.
    std::optional<std::int32_t> processOf(const Stream& stream) const;
    // The process object that properties of a client or a stream name: its
    // process id, when that id is one of ours; else (a sandbox's client,
    // which tells an id of its own namespace) the object of its application,
    // by its portal id, its executable's name or its application name, so
    // that all the clients of one sandboxed application are one object.
    std::optional<std::int32_t> ownerOf(const pa_proplist* properties);
    // Opens it and waits until it runs.
    AudioStatus start(Reader& reader);
    // Gives the readers that ran before the server was lost streams again.
    void reopen();
    void stop(Reader& reader);
    // The loop is quiet while a reader runs, and only then.
    void quietWhileRunning();
    void scheduleReconnect();
    // A step waited for the server in vain while its connection stayed: it
    // is asked again in the background, and is back once it answers.
    void unanswered();

    const ProcessInfo& processInfo;
    Logger logger;
    std::optional<std::string> address;

    PulseLoop loop{quietTime};
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    int populating = 0;  // lists of the first read still to come
    bool populated = false;
    AudioStatus lastFailure = PA_ERR_CONNECTIONREFUSED;
    bool failureLogged = false;
    // The server was lost, or left a step unanswered, since it last answered.
    bool away = false;
    // The question that tells when a server that left a step unanswered is
    // back is on its way, on the current connection.
    bool probing = false;

    std::string defaultSink;
    std::string defaultSource;
    std::map<std::uint32_t, Source> sources;
    std::map<std::uint32_t, Sink> sinks;
    // The process object of each client, when it has one.
    std::map<std::uint32_t, std::optional<std::int32_t>> clients;
    // The objects of sandboxed applications by their key, and back.
    std::map<std::string, AudioObjectID> applicationObjects;
    std::map<AudioObjectID, std::string> applicationKeys;
    std::map<std::uint32_t, Stream> playbackStreams;  // sink inputs
    std::map<std::uint32_t, Stream> recordStreams;    // source outputs

    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, AudioObjectID> aggregates;  // device → tap
    std::map<IOProcID, std::unique_ptr<Reader>> readers;
    std::map<AudioListenerID, Listener> listeners;
    AudioObjectID nextTap = firstTap;
    AudioObjectID nextAggregate = firstAggregate;
    IOProcID nextReader = 1;
    AudioListenerID nextListener = 1;

    // What the listeners last heard.
    AudioObjectID notifiedDefaultInput = noAudioObject;
    std::map<std::int32_t, ProcessState> notifiedProcesses;

    pa_time_event* settleTimer = nullptr;
    pa_time_event* reconnectTimer = nullptr;

private:
    AudioStatus beginConnect();
    // Waits (releasing the lock meanwhile) until `done` or the timeout.
    template <class Done>
    bool waitUntil(Done done, pa_usec_t timeout);
    void lost(AudioStatus failure);
    void dropContext();
    void populate();
    void listed();
    void probe();
    // Tells the listeners of the service's restart when the server was away.
    void answersAgain();
    // Tells the listeners what changed since they last heard.
    void changed();
    void notify(Property property);
    void fetch(pa_subscription_event_type_t facility, std::uint32_t index);
    void storeSource(const pa_source_info& info);
    void storeSink(const pa_sink_info& info);
    void storeClient(const pa_client_info& info);
    void storePlaybackStream(const pa_sink_input_info& info);
    void storeRecordStream(const pa_source_output_info& info);
    void updateStream(std::map<std::uint32_t, Stream>& streams, std::uint32_t index, std::uint32_t client,
                      std::uint32_t sink, const pa_proplist* properties, bool corked);
    void armSettleTimer();
    void settle();
    AudioStatus failureOf(pa_context* failed) const;

    static void contextChanged(pa_context* context, void* user);
    static void subscribed(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* user);
    template <bool firstRead>
    static void serverInfo(pa_context* context, const pa_server_info* info, void* user);
    // An entry of a list the server sends, stored by `store`; the end of a
    // list of the first read counts towards its completion.
    template <bool firstRead, class Info, void (Server::*store)(const Info&)>
    static void received(pa_context* context, const Info* info, int eol, void* user);
    static void probed(pa_context* context, const pa_server_info* info, void* user);
    static void streamChanged(pa_stream* stream, void* user);
    static void readable(pa_stream* stream, std::size_t bytes, void* user);
};

PulseAudioHardware::Server::Server(const ProcessInfo& processes, Logger logger, std::optional<std::string> address)
    : processInfo(processes), logger(std::move(logger)), address(std::move(address)), api(loop.api()) {
    if (!loop.running()) this->logger.error("No thread for the sound server's connection");
}

PulseAudioHardware::Server::~Server() {
    if (!loop.running()) return;
    {
        PulseLoopLock lock(loop);
        for (auto& [id, reader] : readers) stop(*reader);
        readers.clear();
        listeners.clear();
        if (settleTimer != nullptr) api->time_free(settleTimer);
        if (reconnectTimer != nullptr) api->time_free(reconnectTimer);
        settleTimer = reconnectTimer = nullptr;
        if (context != nullptr) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
    }
}

template <class Done>
bool PulseAudioHardware::Server::waitUntil(Done done, pa_usec_t timeout) {
    if (done()) return true;
    struct Deadline {
        PulseLoop& loop;
        bool passed = false;
    } deadline{loop};
    const timeval when = fromNow(timeout);
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
            auto& deadline = *static_cast<Deadline*>(user);
            deadline.passed = true;
            deadline.loop.signal();
        },
        &deadline);
    while (!done() && !deadline.passed) loop.wait();
    api->time_free(timer);
    return done();
}

AudioStatus PulseAudioHardware::Server::failureOf(pa_context* failed) const {
    const int error = failed != nullptr ? pa_context_errno(failed) : 0;
    return error != 0 ? error : PA_ERR_UNKNOWN;
}

AudioStatus PulseAudioHardware::Server::connect() {
    if (!loop.running()) return PA_ERR_INTERNAL;
    if (context == nullptr) {
        if (const AudioStatus status = beginConnect(); status != audioOK) return status;
    }
    pa_context* connecting = context;
    const bool answered = waitUntil([&] { return context != connecting || populated; }, answerTimeout);
    if (answered && context == connecting) return audioOK;
    if (context == connecting) {
        // No answer in time: this connection is given up.
        dropContext();
        lost(PA_ERR_TIMEOUT);
        return PA_ERR_TIMEOUT;
    }
    return lastFailure;
}

AudioStatus PulseAudioHardware::Server::beginConnect() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tovira");
    context = pa_context_new_with_proplist(api, "Tovira", properties);
    pa_proplist_free(properties);
    if (context == nullptr) {
        lastFailure = PA_ERR_INTERNAL;
        return lastFailure;
    }
    populated = false;
    populating = 0;
    pa_context_set_state_callback(context, contextChanged, this);
    // Never start a server of our own: no answer means no audio.
    if (pa_context_connect(context, address ? address->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const AudioStatus failure = failureOf(context);
        dropContext();
        lost(failure);
        return failure;
    }
    return audioOK;
}

void PulseAudioHardware::Server::dropContext() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    populated = false;
    populating = 0;
    probing = false;
}

void PulseAudioHardware::Server::lost(AudioStatus failure) {
    lastFailure = failure;
    away = true;
    if (!failureLogged) {
        failureLogged = true;
        logger.error("The sound server does not answer (%s)", pa_strerror(failure));
    }
    defaultSink.clear();
    defaultSource.clear();
    sources.clear();
    sinks.clear();
    clients.clear();
    playbackStreams.clear();
    recordStreams.clear();
    // The streams went with the connection; the readers that ran get new
    // ones once the server is back.
    for (auto& [id, reader] : readers) {
        for (const auto& leg : reader->legs) {
            if (leg->stream != nullptr) retireStream(leg->stream);
        }
        reader->legs.clear();
        reader->emit(true);
    }
    changed();
    scheduleReconnect();
    loop.signal();
}

void PulseAudioHardware::Server::scheduleReconnect() {
    if (context != nullptr || listeners.empty()) return;
    const timeval when = fromNow(reconnectInterval);
    if (reconnectTimer != nullptr) {
        api->time_restart(reconnectTimer, &when);
        return;
    }
    reconnectTimer = api->time_new(
        api, &when,
        [](pa_mainloop_api* api, pa_time_event* timer, const timeval*, void* user) {
            auto& server = *static_cast<Server*>(user);
            api->time_restart(timer, nullptr);
            if (server.context == nullptr && !server.listeners.empty()) server.beginConnect();
        },
        this);
}

void PulseAudioHardware::Server::contextChanged(pa_context* context, void* user) {
    auto& server = *static_cast<Server*>(user);
    if (context != server.context) return;
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: server.populate(); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            const AudioStatus failure = server.failureOf(context);
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_unref(context);
            server.context = nullptr;
            server.populated = false;
            server.probing = false;
            server.lost(failure);
            break;
        }
        default: break;
    }
}

void PulseAudioHardware::Server::populate() {
    pa_context_set_subscribe_callback(context, subscribed, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_CLIENT |
                                                          PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
    const std::vector<pa_operation*> operations{
        pa_context_subscribe(context, mask, nullptr, nullptr),
        pa_context_get_server_info(context, serverInfo<true>, this),
        pa_context_get_source_info_list(context, received<true, pa_source_info, &Server::storeSource>, this),
        pa_context_get_sink_info_list(context, received<true, pa_sink_info, &Server::storeSink>, this),
        pa_context_get_client_info_list(context, received<true, pa_client_info, &Server::storeClient>, this),
        pa_context_get_sink_input_info_list(
            context, received<true, pa_sink_input_info, &Server::storePlaybackStream>, this),
        pa_context_get_source_output_info_list(
            context, received<true, pa_source_output_info, &Server::storeRecordStream>, this),
    };
    populating = 0;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        if (operations[index] == nullptr) continue;
        if (index > 0) ++populating;
        pa_operation_unref(operations[index]);
    }
    if (populating == 0) listed();
}

void PulseAudioHardware::Server::listed() {
    if (populating > 0) --populating;
    if (populating > 0 || populated) return;
    populated = true;
    reopen();
    changed();
    answersAgain();
    loop.signal();
}

void PulseAudioHardware::Server::unanswered() {
    if (!away && !failureLogged) {
        failureLogged = true;
        logger.error("The sound server does not answer (%s)", pa_strerror(PA_ERR_TIMEOUT));
    }
    away = true;
    probe();
}

void PulseAudioHardware::Server::probe() {
    if (context == nullptr || probing) return;
    // Answered in order, after whatever the server still owes.
    pa_operation* operation = pa_context_get_server_info(context, probed, this);
    if (operation == nullptr) return;
    probing = true;
    pa_operation_unref(operation);
}

void PulseAudioHardware::Server::probed(pa_context* context, const pa_server_info* info, void* user) {
    auto& server = *static_cast<Server*>(user);
    if (context != server.context) return;
    server.probing = false;
    if (info != nullptr) {
        server.answersAgain();
    } else if (server.away && pa_context_errno(context) == PA_ERR_TIMEOUT) {
        // The library gave up waiting for this answer; the server may still come.
        server.probe();
    }
}

void PulseAudioHardware::Server::answersAgain() {
    if (failureLogged) logger.notice("The sound server answers again");
    failureLogged = false;
    if (!away) return;
    away = false;
    notify(Property::serviceRestarted);
}

void PulseAudioHardware::Server::subscribed(pa_context* context, pa_subscription_event_type_t event,
                                            std::uint32_t index, void* user) {
    auto& server = *static_cast<Server*>(user);
    if (context != server.context) return;
    const auto facility = static_cast<pa_subscription_event_type_t>(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) {
        server.fetch(facility, index);
        return;
    }
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SOURCE: server.sources.erase(index); break;
        case PA_SUBSCRIPTION_EVENT_SINK: server.sinks.erase(index); break;
        case PA_SUBSCRIPTION_EVENT_CLIENT: server.clients.erase(index); break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT: server.playbackStreams.erase(index); break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT: server.recordStreams.erase(index); break;
        default: break;
    }
    server.changed();
}

void PulseAudioHardware::Server::fetch(pa_subscription_event_type_t facility, std::uint32_t index) {
    pa_operation* operation = nullptr;
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SERVER:
            operation = pa_context_get_server_info(context, serverInfo<false>, this);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            operation = pa_context_get_source_info_by_index(
                context, index, received<false, pa_source_info, &Server::storeSource>, this);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            operation = pa_context_get_sink_info_by_index(context, index,
                                                          received<false, pa_sink_info, &Server::storeSink>, this);
            break;
        case PA_SUBSCRIPTION_EVENT_CLIENT:
            operation =
                pa_context_get_client_info(context, index, received<false, pa_client_info, &Server::storeClient>, this);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            operation = pa_context_get_sink_input_info(
                context, index, received<false, pa_sink_input_info, &Server::storePlaybackStream>, this);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            operation = pa_context_get_source_output_info(
                context, index, received<false, pa_source_output_info, &Server::storeRecordStream>, this);
            break;
        default: break;
    }
    if (operation != nullptr) pa_operation_unref(operation);
}

template <bool firstRead>
void PulseAudioHardware::Server::serverInfo(pa_context* context, const pa_server_info* info, void* user) {
    auto& server = *static_cast<Server*>(user);
    if (context != server.context) return;
    if (info != nullptr) {
        server.defaultSink = text(info->default_sink_name);
        server.defaultSource = text(info->default_source_name);
    }
    if constexpr (firstRead) {
        server.listed();
    } else {
        server.changed();
    }
}

template <bool firstRead, class Info, void (PulseAudioHardware::Server::*store)(const Info&)>
void PulseAudioHardware::Server::received(pa_context* context, const Info* info, int eol, void* user) {
    auto& server = *static_cast<Server*>(user);
    if (context != server.context) return;
    if (eol != 0 || info == nullptr) {
        if constexpr (firstRead) server.listed();
        return;
    }
    (server.*store)(*info);
    // The first read tells the listeners once it is complete.
    if constexpr (!firstRead) server.changed();
}

void PulseAudioHardware::Server::storeSource(const pa_source_info& info) {
    sources[info.index] = {text(info.name), text(info.description), info.sample_spec, info.channel_map,
                           info.monitor_of_sink != PA_INVALID_INDEX,
                           text(pa_proplist_gets(info.proplist, "device.master_device"))};
}

void PulseAudioHardware::Server::storeSink(const pa_sink_info& info) {
    sinks[info.index] = {text(info.name), text(info.monitor_source_name), info.sample_spec};
}

void PulseAudioHardware::Server::storeClient(const pa_client_info& info) {
    clients[info.index] = ownerOf(info.proplist);
}

void PulseAudioHardware::Server::storePlaybackStream(const pa_sink_input_info& info) {
    updateStream(playbackStreams, info.index, info.client, info.sink, info.proplist, info.corked != 0);
}

void PulseAudioHardware::Server::storeRecordStream(const pa_source_output_info& info) {
    updateStream(recordStreams, info.index, info.client, PA_INVALID_INDEX, info.proplist, info.corked != 0);
}

void PulseAudioHardware::Server::updateStream(std::map<std::uint32_t, Stream>& streams, std::uint32_t index,
                                              std::uint32_t client, std::uint32_t sink, const pa_proplist* properties,
                                              bool corked) {
    const auto [entry, isNew] = streams.try_emplace(index);
    Stream& stream = entry->second;
    stream.client = client;
    stream.sink = sink;
    stream.pid = ownerOf(properties);
    stream.corked = corked;
    // What the first read finds has long been running.
    if (isNew && !populated) {
        stream.settled = true;
    } else if (isNew) {
        stream.settlesAt = pa_rtclock_now() + settleTime;
        armSettleTimer();
    } else if (stream.settling) {
        stream.settling = false;
        stream.settled = true;
    }
}

void PulseAudioHardware::Server::armSettleTimer() {
    std::optional<pa_usec_t> due;
    for (const auto* streams : {&playbackStreams, &recordStreams}) {
        for (const auto& [index, stream] : *streams) {
            if (stream.settlesAt && (!due || *stream.settlesAt < *due)) due = stream.settlesAt;
        }
    }
    if (!due) return;
    const pa_usec_t now = pa_rtclock_now();
    const timeval when = fromNow(*due > now ? *due - now : 0);
    if (settleTimer != nullptr) {
        api->time_restart(settleTimer, &when);
        return;
    }
    settleTimer = api->time_new(
        api, &when,
        [](pa_mainloop_api* api, pa_time_event* timer, const timeval*, void* user) {
            api->time_restart(timer, nullptr);
            static_cast<Server*>(user)->settle();
        },
        this);
}

void PulseAudioHardware::Server::settle() {
    if (context == nullptr) return;
    const pa_usec_t now = pa_rtclock_now();
    for (auto* streams : {&playbackStreams, &recordStreams}) {
        const auto facility =
            streams == &playbackStreams ? PA_SUBSCRIPTION_EVENT_SINK_INPUT : PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT;
        for (auto& [index, stream] : *streams) {
            if (!stream.settlesAt || *stream.settlesAt > now) continue;
            // Its state is read once more, and listed as that read finds it.
            stream.settlesAt.reset();
            stream.settling = true;
            fetch(facility, index);
        }
    }
    armSettleTimer();
}

void PulseAudioHardware::Server::changed() {
    if (context != nullptr && !populated) return;
    const AudioObjectID input = defaultInput();
    if (input != notifiedDefaultInput) {
        notifiedDefaultInput = input;
        notify(Property::defaultInputDevice);
    }
    std::map<std::int32_t, ProcessState> now = processes();
    if (now != notifiedProcesses) {
        notifiedProcesses = std::move(now);
        notify(Property::processObjectList);
    }
    follow();
}

void PulseAudioHardware::Server::notify(Property property) {
    for (const auto& [id, listener] : listeners) {
        if (listener.property == property) listener.dispatch([block = listener.block] { (*block)(); });
    }
}

AudioObjectID PulseAudioHardware::Server::defaultInput() const {
    for (const auto& [index, source] : sources) {
        if (source.name == defaultSource) return source.isMonitor ? noAudioObject : sourceObject(index);
    }
    return noAudioObject;
}

std::map<std::int32_t, PulseAudioHardware::Server::ProcessState> PulseAudioHardware::Server::processes() const {
    std::map<std::int32_t, ProcessState> result;
    const auto add = [&](const std::map<std::uint32_t, Stream>& streams, bool ProcessState::*running) {
        for (const auto& [index, stream] : streams) {
            if (!stream.settled) continue;
            const std::optional<std::int32_t> pid = processOf(stream);
            // A stream of no process (a module's own) is nobody's audio.
            if (!pid) continue;
            ProcessState& state = result[*pid];
            if (!stream.corked) state.*running = true;
        }
    };
    add(playbackStreams, &ProcessState::output);
    add(recordStreams, &ProcessState::input);
    return result;
}

std::optional<std::int32_t> PulseAudioHardware::Server::ownerOf(const pa_proplist* properties) {
    if (properties == nullptr) return std::nullopt;
    const std::optional<std::int32_t> pid = processIDProperty(properties);
    // A stream of no process (a module's own) is nobody's.
    if (!pid) return std::nullopt;
    std::string key = text(pa_proplist_gets(properties, portalAppIDProperty));
    if (key.empty()) {
        // The client's own library tells its executable's name: an id whose
        // executable has another name (or none we can read) is not the
        // client's on this side of a namespace.
        const std::string binary = text(pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY));
        if (binary.empty()) return pid;
        if (const std::optional<std::filesystem::path> executable = processInfo.executablePath(*pid)) {
            std::string name = executable->filename().string();
            constexpr std::string_view deleted = " (deleted)";
            if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
            if (name == binary) return pid;
        }
        key = text(pa_proplist_gets(properties, PA_PROP_APPLICATION_ID));
        if (key.empty()) key = binary;
    }
    const auto [entry, isNew] = applicationObjects.try_emplace(key, firstApplication + applicationObjects.size());
    if (isNew) applicationKeys[entry->second] = key;
    return static_cast<std::int32_t>(entry->second);
}

std::optional<std::int32_t> PulseAudioHardware::Server::processOf(const Stream& stream) const {
    if (stream.pid) return stream.pid;
    const auto client = clients.find(stream.client);
    return client != clients.end() ? client->second : std::nullopt;
}

std::vector<std::string> PulseAudioHardware::Server::followedSources() const {
    std::vector<std::string> result;
    const auto add = [&](const Sink& sink) {
        if (!sink.monitor.empty() && std::find(result.begin(), result.end(), sink.monitor) == result.end()) {
            result.push_back(sink.monitor);
        }
    };
    for (const auto& [index, sink] : sinks) {
        if (sink.name == defaultSink) add(sink);
    }
    // A module's own streams (a loopback, a combined sink) carry audio that
    // is heard through another sink already; a sink whose monitor a
    // microphone is made from is a cable into that microphone, not an output.
    const auto feedsASource = [&](const Sink& sink) {
        return std::any_of(sources.begin(), sources.end(),
                           [&](const auto& entry) { return entry.second.master == sink.monitor; });
    };
    for (const auto& [index, stream] : playbackStreams) {
        if (!processOf(stream)) continue;
        const auto sink = sinks.find(stream.sink);
        if (sink != sinks.end() && !feedsASource(sink->second)) add(sink->second);
    }
    return result;
}

void PulseAudioHardware::Server::follow() {
    if (context == nullptr || !populated) return;
    for (auto& [id, reader] : readers) {
        if (reader->followsOutput && reader->running) follow(*reader);
    }
}

void PulseAudioHardware::Server::follow(Reader& reader) {
    const std::vector<std::string> wanted = followedSources();
    const std::size_t before = reader.legs.size();
    std::erase_if(reader.legs, [&](const std::unique_ptr<Leg>& leg) {
        if (std::find(wanted.begin(), wanted.end(), leg->source) != wanted.end()) return false;
        closeLeg(reader, *leg);
        return true;
    });
    if (reader.legs.size() != before) reader.emit(false);
    for (const std::string& source : wanted) {
        const bool open = std::any_of(reader.legs.begin(), reader.legs.end(),
                                      [&](const std::unique_ptr<Leg>& leg) { return leg->source == source; });
        if (open) continue;
        auto leg = std::make_unique<Leg>(Leg{&reader, source, nullptr, std::nullopt});
        AudioStatus failure = audioOK;
        leg->stream = this->open(reader, *leg, failure);
        if (leg->stream == nullptr) {
            logger.error("Could not hear %s (%s)", source.c_str(), pa_strerror(failure));
            continue;
        }
        reader.legs.push_back(std::move(leg));
    }
}

void PulseAudioHardware::Server::closeLeg(Reader& reader, Leg& leg) {
    if (leg.stream == nullptr) return;
    if (pa_stream_get_state(leg.stream) == PA_STREAM_READY) reader.take(leg, leg.stream);
    retireStream(leg.stream);
    leg.stream = nullptr;
}

const PulseAudioHardware::Server::Source* PulseAudioHardware::Server::source(AudioObjectID object) const {
    if (!isSourceObject(object)) return nullptr;
    const auto found = sources.find(sourceIndex(object));
    return found == sources.end() ? nullptr : &found->second;
}

pa_stream* PulseAudioHardware::Server::open(Reader& reader, Leg& leg, AudioStatus& failure) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    pa_stream* stream = pa_stream_new_with_proplist(context, "Tovira recording", &reader.sampleFormat, &reader.map, properties);
    pa_proplist_free(properties);
    if (stream == nullptr) {
        failure = failureOf(context);
        return nullptr;
    }
    pa_stream_set_state_callback(stream, streamChanged, this);
    pa_stream_set_read_callback(stream, readable, &leg);
    pa_buffer_attr buffering;
    buffering.maxlength = std::uint32_t(-1);
    buffering.tlength = std::uint32_t(-1);
    buffering.prebuf = std::uint32_t(-1);
    buffering.minreq = std::uint32_t(-1);
    buffering.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentLength, &reader.sampleFormat));
    // The stream stays on its device: following another one is the caller's
    // (for a tap's reader, this layer's own).
    // Nor does it ask the device for a low latency, which would make the
    // server (and, for a monitor, the output) work in smaller pieces for
    // everyone: the stamps say when the audio was captured however late it
    // comes.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, leg.source.c_str(), &buffering, flags) < 0) {
        failure = failureOf(context);
        retireStream(stream);
        return nullptr;
    }
    return stream;
}

PulseAudioHardware::Server::Reader* PulseAudioHardware::Server::reader(AudioObjectID device, IOProcID proc) {
    const auto found = readers.find(proc);
    return found == readers.end() || found->second->device != device ? nullptr : found->second.get();
}

AudioStatus PulseAudioHardware::Server::processState(AudioObjectID process, ProcessState& state) const {
    const std::map<std::int32_t, ProcessState> listed = processes();
    const auto found = listed.find(static_cast<std::int32_t>(process));
    if (found == listed.end()) return PA_ERR_NOENTITY;
    state = found->second;
    return audioOK;
}

AudioStatus PulseAudioHardware::Server::start(Reader& reader) {
    if (reader.running) return audioOK;
    if (const AudioStatus status = connect(); status != audioOK) return status;
    // A tap's reader starts once the default sink's monitor runs; its other
    // legs come as they may.
    std::string first = reader.source;
    if (reader.followsOutput) {
        const std::vector<std::string> followed = followedSources();
        if (followed.empty()) return PA_ERR_NOENTITY;
        first = followed.front();
    }
    auto leg = std::make_unique<Leg>(Leg{&reader, first, nullptr, std::nullopt});
    AudioStatus failure = audioOK;
    pa_stream* stream = open(reader, *leg, failure);
    if (stream == nullptr) return failure;
    pa_context* connected = context;
    const auto decided = [&] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    };
    if (!waitUntil(decided, answerTimeout)) {
        retireStream(stream);
        unanswered();
        return PA_ERR_TIMEOUT;
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        failure = context == connected ? failureOf(context) : lastFailure;
        retireStream(stream);
        return failure;
    }
    leg->stream = stream;
    reader.legs.push_back(std::move(leg));
    reader.running = true;
    quietWhileRunning();
    if (reader.followsOutput) follow(reader);
    return audioOK;
}

void PulseAudioHardware::Server::reopen() {
    for (auto& [id, reader] : readers) {
        if (!reader->running) continue;
        if (reader->followsOutput) {
            follow(*reader);
            continue;
        }
        if (!reader->legs.empty()) continue;
        auto leg = std::make_unique<Leg>(Leg{reader.get(), reader->source, nullptr, std::nullopt});
        AudioStatus failure = audioOK;
        leg->stream = open(*reader, *leg, failure);
        if (leg->stream != nullptr) reader->legs.push_back(std::move(leg));
    }
}

void PulseAudioHardware::Server::stop(Reader& reader) {
    reader.running = false;
    for (const auto& leg : reader.legs) closeLeg(reader, *leg);
    reader.legs.clear();
    reader.emit(true);
    quietWhileRunning();
}

void PulseAudioHardware::Server::quietWhileRunning() {
    loop.setQuiet(std::any_of(readers.begin(), readers.end(), [](const auto& entry) { return entry.second->running; }));
}

void PulseAudioHardware::Server::streamChanged(pa_stream*, void* user) {
    static_cast<Server*>(user)->loop.signal();
}

void PulseAudioHardware::Server::readable(pa_stream* stream, std::size_t, void* user) {
    auto& leg = *static_cast<Leg*>(user);
    Reader& reader = *leg.reader;
    // The server sends its audio in small pieces, each with a call of its
    // own; it is taken once a fragment has gathered.
    const std::size_t readable = pa_stream_readable_size(stream);
    if (readable == std::size_t(-1) || readable < pa_usec_to_bytes(fragmentLength, &reader.sampleFormat)) return;
    // Until the server has told the stream's latency, nothing can say when
    // the audio was captured: it waits for that, a second at most.
    pa_usec_t latency = 0;
    if (pa_stream_get_latency(stream, &latency, nullptr) != 0 &&
        readable < pa_usec_to_bytes(PA_USEC_PER_SEC, &reader.sampleFormat)) {
        return;
    }
    reader.take(leg, stream);
}

double PulseAudioHardware::Server::Reader::ticksPerFrame() const {
    return double(Clock::nanosToHostTime(1'000'000'000)) / sampleFormat.rate;
}

void PulseAudioHardware::Server::Reader::deliver(std::vector<float>& chunk, AudioTimeStamp stamp) {
    if (chunk.empty()) return;
    queue->async([block = block, pool = pool, chunk = std::move(chunk), channels = std::uint32_t(sampleFormat.channels),
                  stamp]() mutable {
        const DeviceBuffer buffer{channels, static_cast<std::uint32_t>(chunk.size() * sizeof(float)), chunk.data()};
        (*block)(std::span<const DeviceBuffer>(&buffer, 1), stamp);
        pool->give(std::move(chunk));
    });
    chunk = pool->take();
}

void PulseAudioHardware::Server::Reader::take(Leg& leg, pa_stream* from) {
    const std::uint64_t now = SystemClock().hostTime();
    // What is readable now began to be captured that long ago.
    pa_usec_t latency = 0;
    int negative = 0;
    const bool timed = pa_stream_get_latency(from, &latency, &negative) == 0;
    if (negative != 0) latency = 0;
    const std::uint64_t latencyTicks = Clock::nanosToHostTime(latency * 1000);
    double time = double(now > latencyTicks ? now - latencyTicks : 0);
    const std::size_t frameBytes = pa_frame_size(&sampleFormat);
    const double frameTicks = ticksPerFrame();

    if (followsOutput) {
        // Laid end to end, a leg's pieces mix without the jitter of their stamps.
        const double drift = legDriftSeconds * double(Clock::nanosToHostTime(1'000'000'000));
        if (!leg.next || (timed && std::abs(time - *leg.next) > drift)) leg.next = time;
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(from, &data, &bytes) < 0 || bytes == 0) break;
            const std::size_t frames = bytes / frameBytes;
            if (data != nullptr) addToMix(static_cast<const float*>(data), frames, *leg.next);
            *leg.next += double(frames) * frameTicks;
            pa_stream_drop(from);
        }
        emit(false);
        return;
    }

    std::vector<float> chunk = pool->take();
    AudioTimeStamp stamp{static_cast<std::uint64_t>(time), timed};
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(from, &data, &bytes) < 0 || bytes == 0) break;
        if (data != nullptr) {
            if (chunk.empty()) stamp.hostTime = static_cast<std::uint64_t>(time);
            const auto* from = static_cast<const float*>(data);
            chunk.insert(chunk.end(), from, from + bytes / frameBytes * sampleFormat.channels);
        } else {
            // A hole takes its time like audio does, and the audio after it
            // is stamped anew.
            deliver(chunk, stamp);
        }
        time += double(bytes / frameBytes) * frameTicks;
        pa_stream_drop(from);
    }
    deliver(chunk, stamp);
    pool->give(std::move(chunk));
}

void PulseAudioHardware::Server::Reader::addToMix(const float* samples, std::size_t frames, double time) {
    const std::size_t channels = sampleFormat.channels;
    // Audio after a pause of the whole mix starts it afresh at its own time:
    // the track fills the pause with silence.
    if (mix.empty() && (!mixStart || time > *mixStart)) mixStart = time;
    long long offset = std::llround((time - *mixStart) / ticksPerFrame());
    std::size_t skip = 0;
    if (offset < 0) {
        // Audio of a time already handed over is too late to be mixed in.
        if (std::size_t(-offset) >= frames) return;
        skip = std::size_t(-offset);
        offset = 0;
    }
    const std::size_t end = (std::size_t(offset) + frames - skip) * channels;
    if (mix.size() < end) mix.resize(end, 0.0f);
    float* into = mix.data() + std::size_t(offset) * channels;
    for (std::size_t sample = skip * channels; sample < frames * channels; ++sample) *into++ += samples[sample];
}

void PulseAudioHardware::Server::Reader::emit(bool everything) {
    if (mix.empty() || !mixStart) return;
    const std::size_t channels = sampleFormat.channels;
    std::size_t frames = mix.size() / channels;
    if (!everything) {
        std::optional<double> newest;
        for (const auto& leg : legs) {
            if (leg->next && (!newest || *leg->next > *newest)) newest = leg->next;
        }
        if (newest) {
            const double stall = legStallSeconds * double(Clock::nanosToHostTime(1'000'000'000));
            double ready = *newest;
            for (const auto& leg : legs) {
                if (leg->next && *leg->next >= *newest - stall) ready = std::min(ready, *leg->next);
            }
            const long long due = std::llround((ready - *mixStart) / ticksPerFrame());
            frames = std::min<std::size_t>(frames, due > 0 ? std::size_t(due) : 0);
        }
    }
    if (frames == 0) return;
    std::vector<float> chunk = pool->take();
    chunk.assign(mix.begin(), mix.begin() + std::ptrdiff_t(frames * channels));
    mix.erase(mix.begin(), mix.begin() + std::ptrdiff_t(frames * channels));
    deliver(chunk, {static_cast<std::uint64_t>(*mixStart), true});
    pool->give(std::move(chunk));
    *mixStart += double(frames) * ticksPerFrame();
}

namespace {

// Runs a step with the lock held.
template <class Step>
AudioStatus locked(PulseAudioHardware::Server& server, Step step) {
    if (!server.loop.running()) return PA_ERR_INTERNAL;
    PulseLoopLock lock(server.loop);
    return step();
}

// Runs a step with the lock held, once the server answers.
template <class Step>
AudioStatus answered(PulseAudioHardware::Server& server, Step step) {
    return locked(server, [&] {
        const AudioStatus status = server.connect();
        return status != audioOK ? status : step();
    });
}

}  // namespace

PulseAudioHardware::PulseAudioHardware(const ProcessInfo& processes, Logger logger, std::optional<std::string> server)
    : server_(std::make_unique<Server>(processes, std::move(logger), std::move(server))) {}

PulseAudioHardware::~PulseAudioHardware() = default;

AudioStatus PulseAudioHardware::defaultInputDevice(AudioObjectID& device) {
    return answered(*server_, [&]() -> AudioStatus {
        device = server_->defaultInput();
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::deviceName(AudioObjectID device, std::string& name) {
    return answered(*server_, [&]() -> AudioStatus {
        const Server::Source* source = server_->source(device);
        if (source == nullptr) return PA_ERR_NOENTITY;
        name = source->description;
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::inputStreams(AudioObjectID device, std::vector<AudioObjectID>& streams) {
    return answered(*server_, [&]() -> AudioStatus {
        if (server_->source(device) == nullptr) return PA_ERR_NOENTITY;
        // A source is its own one stream.
        streams = {device};
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::streamFormat(AudioObjectID stream, AudioStreamDescription& format) {
    return answered(*server_, [&]() -> AudioStatus {
        const Server::Source* source = server_->source(stream);
        if (source == nullptr) return PA_ERR_NOENTITY;
        format = {double(source->sampleFormat.rate), source->sampleFormat.channels, SampleKind::float32, true};
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::createIOProc(AudioObjectID device, SerialQueue& queue, AudioIOBlock block,
                                             IOProcID& proc) {
    return answered(*server_, [&]() -> AudioStatus {
        auto reader = std::make_unique<Server::Reader>();
        if (const Server::Source* source = server_->source(device)) {
            reader->source = source->name;
            reader->sampleFormat = {PA_SAMPLE_FLOAT32NE, source->sampleFormat.rate, source->sampleFormat.channels};
            reader->map = source->map;
        } else if (const auto aggregate = server_->aggregates.find(device); aggregate != server_->aggregates.end()) {
            const auto tap = server_->taps.find(aggregate->second);
            if (tap == server_->taps.end()) return PA_ERR_NOENTITY;
            reader->source = tap->second.source;
            reader->followsOutput = true;
            reader->sampleFormat = {PA_SAMPLE_FLOAT32NE, std::uint32_t(tap->second.sampleRate), 2};
            pa_channel_map_init_stereo(&reader->map);
        } else {
            return PA_ERR_NOENTITY;
        }
        reader->device = device;
        reader->queue = &queue;
        reader->block = std::make_shared<AudioIOBlock>(std::move(block));
        proc = server_->nextReader++;
        server_->readers[proc] = std::move(reader);
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::startDevice(AudioObjectID device, IOProcID proc) {
    return locked(*server_, [&]() -> AudioStatus {
        Server::Reader* reader = server_->reader(device, proc);
        return reader == nullptr ? PA_ERR_NOENTITY : server_->start(*reader);
    });
}

AudioStatus PulseAudioHardware::stopDevice(AudioObjectID device, IOProcID proc) {
    return locked(*server_, [&]() -> AudioStatus {
        Server::Reader* reader = server_->reader(device, proc);
        if (reader == nullptr) return PA_ERR_NOENTITY;
        server_->stop(*reader);
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::destroyIOProc(AudioObjectID device, IOProcID proc) {
    return locked(*server_, [&]() -> AudioStatus {
        Server::Reader* reader = server_->reader(device, proc);
        if (reader == nullptr) return PA_ERR_NOENTITY;
        server_->stop(*reader);
        server_->readers.erase(proc);
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::createProcessTap(const ProcessTapDescription& description, AudioObjectID& tap) {
    // A monitor hears the whole mix and leaves it audible: that is all it can be.
    if (!description.stereoMixdown || !description.excludedProcesses.empty() ||
        description.muteBehavior != ProcessTapDescription::MuteBehavior::unmuted) {
        return PA_ERR_NOTSUPPORTED;
    }
    return answered(*server_, [&]() -> AudioStatus {
        // The monitor is the default sink's own (a name like @DEFAULT_MONITOR@
        // is not understood by every server).
        const auto sink = std::find_if(server_->sinks.begin(), server_->sinks.end(),
                                       [&](const auto& entry) { return entry.second.name == server_->defaultSink; });
        if (sink == server_->sinks.end() || sink->second.monitor.empty()) return PA_ERR_NOENTITY;
        tap = server_->nextTap++;
        server_->taps[tap] = {description.uuid.text(), sink->second.monitor, double(sink->second.sampleFormat.rate)};
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::tapFormat(AudioObjectID tap, AudioStreamDescription& format) {
    return locked(*server_, [&]() -> AudioStatus {
        const auto found = server_->taps.find(tap);
        if (found == server_->taps.end()) return PA_ERR_NOENTITY;
        format = {found->second.sampleRate, 2, SampleKind::float32, true};
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::destroyProcessTap(AudioObjectID tap) {
    return locked(*server_, [&] { return server_->taps.erase(tap) == 1 ? audioOK : PA_ERR_NOENTITY; });
}

AudioStatus PulseAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                      AudioObjectID& device) {
    // One tap is what a stream can be opened on.
    if (description.taps.size() != 1) return PA_ERR_NOTSUPPORTED;
    return locked(*server_, [&]() -> AudioStatus {
        const auto tap = std::find_if(server_->taps.begin(), server_->taps.end(), [&](const auto& entry) {
            return entry.second.uid == description.taps.front().uid;
        });
        if (tap == server_->taps.end()) return PA_ERR_NOENTITY;
        device = server_->nextAggregate++;
        server_->aggregates[device] = tap->first;
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    return locked(*server_, [&]() -> AudioStatus {
        if (!isAggregateObject(device) || server_->aggregates.erase(device) == 0) return PA_ERR_NOENTITY;
        // Procedures left on it go with it.
        std::erase_if(server_->readers, [&](auto& entry) {
            if (entry.second->device != device) return false;
            server_->stop(*entry.second);
            return true;
        });
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::processObjectList(std::vector<AudioObjectID>& processes) {
    return answered(*server_, [&]() -> AudioStatus {
        processes.clear();
        for (const auto& [pid, state] : server_->processes()) processes.push_back(static_cast<AudioObjectID>(pid));
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::processID(AudioObjectID process, std::int32_t& pid) {
    Server::ProcessState state;
    const AudioStatus status = answered(*server_, [&] { return server_->processState(process, state); });
    if (status != audioOK) return status;
    // A sandboxed application's object has no process id of ours.
    pid = process >= firstApplication ? -static_cast<std::int32_t>(process - firstApplication + 1)
                                      : static_cast<std::int32_t>(process);
    return status;
}

AudioStatus PulseAudioHardware::processBundleID(AudioObjectID process, std::string& bundleID) {
    Server::ProcessState state;
    std::optional<std::string> key;
    const AudioStatus status = answered(*server_, [&] {
        const AudioStatus listed = server_->processState(process, state);
        if (const auto found = server_->applicationKeys.find(process); found != server_->applicationKeys.end()) {
            key = found->second;
        }
        return listed;
    });
    if (status != audioOK) return status;
    if (key) {
        bundleID = *key;
        return audioOK;
    }
    // Read without the lock: the process's files are no business of the server's.
    const std::optional<std::filesystem::path> executable =
        server_->processInfo.executablePath(static_cast<std::int32_t>(process));
    bundleID = executable ? executable->filename().string() : std::string();
    return audioOK;
}

AudioStatus PulseAudioHardware::processIsRunningInput(AudioObjectID process, bool& running) {
    Server::ProcessState state;
    const AudioStatus status = answered(*server_, [&] { return server_->processState(process, state); });
    if (status == audioOK) running = state.input;
    return status;
}

AudioStatus PulseAudioHardware::processIsRunningOutput(AudioObjectID process, bool& running) {
    Server::ProcessState state;
    const AudioStatus status = answered(*server_, [&] { return server_->processState(process, state); });
    if (status == audioOK) running = state.output;
    return status;
}

AudioStatus PulseAudioHardware::addListener(Property property, AudioListenerDispatch dispatch,
                                            std::function<void()> block, AudioListenerID& listener) {
    return locked(*server_, [&]() -> AudioStatus {
        listener = server_->nextListener++;
        server_->listeners[listener] = {property, std::move(dispatch),
                                        std::make_shared<std::function<void()>>(std::move(block))};
        // A listener waits for a server that is not there yet.
        server_->scheduleReconnect();
        return audioOK;
    });
}

AudioStatus PulseAudioHardware::removeListener(Property property, AudioListenerID listener) {
    return locked(*server_, [&]() -> AudioStatus {
        const auto found = server_->listeners.find(listener);
        if (found == server_->listeners.end() || found->second.property != property) return PA_ERR_NOENTITY;
        server_->listeners.erase(found);
        return audioOK;
    });
}

}  // namespace tovira
