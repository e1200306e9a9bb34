#pragma once

#include <optional>
#include <span>

#include "audio/track_meter.h"
#include "audio/track_writer.h"
#include "base/clock.h"
#include "platform/audio_buffer.h"
#include "platform/audio_hardware.h"

namespace tovira {

// The buffers of one delivery of a device, wrapped without copying as a
// buffer of `format`: one device buffer for each plane of the format (the
// first one alone for an interleaved format). None when the delivery holds
// too few buffers or they do not fit the format.
std::optional<AudioBuffer> wrapDeviceInput(const AudioFormat& format, std::span<const DeviceBuffer> input);

// Takes one delivery of a device whose buffers have `format`: wraps it,
// meters it, then writes it when there is a track (a delivery that does not
// fit the format is dropped). A stamp with a valid host time places the
// audio in the track; without one it is metered at the current host time and
// follows the previous audio directly.
//
// The track's first audio sits at its true time too: the silence from the
// reference to it is written whole, however short. (Later, gaps up to a
// tenth of a second are the jitter of delivery, which the writer leaves; at
// the start that tolerance would shift the whole track early by the time the
// device took to start, and two tracks started together would not line up.)
void recordDeviceInput(std::span<const DeviceBuffer> input, const AudioTimeStamp& time, const AudioFormat& format,
                       const Clock& clock, TrackMeter& heard, TrackWriter* track);

}  // namespace tovira
