/*
 * Ends streams that their owner has given up, taking over the owner's reference. It touches stream
 * state and callbacks, so a loop's lock must be held.
 */
#include "platform/linux/audio/pulse_stream.h"

namespace tovira {
namespace {

// Stands in for the owner of a stream retired while being made: ready leads to the disconnect, and
// the end that follows drops the last reference.
void retiredStreamChanged(pa_stream* stream, void*) {
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: pa_stream_disconnect(stream); break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            break;
        default: break;
    }
}

}  // namespace

void retireStream(pa_stream* stream) {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(stream, retiredStreamChanged, nullptr);
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

}  // namespace tovira
