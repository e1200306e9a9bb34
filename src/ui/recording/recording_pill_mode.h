#pragma once

#include <optional>

#include "calls/detected_call.h"

namespace tovira {

// What the floating pill shows. The live kind (asking, recording) is the
// live pill, which the user can drag; the card kind (offer, ended) is a card
// at a fixed place. Equal when the case and every field of the call are.
struct RecordingPillMode {
    enum class Case {
        // The live pill with the question about the ended call below its line.
        asking,
        // The call offer card.
        offer,
        // The call-ended card.
        ended,
        // The live pill alone.
        recording,
    };
    enum class Kind { live, card };

    Case what = Case::recording;
    // Present for every case but `recording`.
    std::optional<DetectedCall> call;

    static RecordingPillMode asking(DetectedCall call) { return {Case::asking, std::move(call)}; }
    static RecordingPillMode offer(DetectedCall call) { return {Case::offer, std::move(call)}; }
    static RecordingPillMode ended(DetectedCall call) { return {Case::ended, std::move(call)}; }
    static RecordingPillMode recording() { return {Case::recording, std::nullopt}; }

    Kind kind() const { return what == Case::asking || what == Case::recording ? Kind::live : Kind::card; }

    friend bool operator==(const RecordingPillMode&, const RecordingPillMode&) = default;
};

}  // namespace tovira
