#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/uuid.h"
#include "platform/audio_player.h"
#include "records/meeting.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"
#include "ui/meeting/conversation_view.h"

namespace tovira {

class CallRecorder;
class MeetingPageActions;
class MeetingPlayer;
class Pasteboard;

// The margins and the greatest width of the page's column and its player bar.
struct PageColumn {
    double top = 0;
    double bottom = 0;

    kit::View operator()(kit::View content) const;
};

// The page's scrolling column on plain values: the header, then the
// bookmarks, the tabs and the open tab, or the state of a meeting without text.
struct MeetingPage {
    Meeting meeting;
    bool isProcessing = false;
    kit::Binding<MeetingTab> tab = kit::Binding<MeetingTab>::constant(MeetingTab::summary);
    std::optional<Uuid> focused;
    MeetingPlayer* player = nullptr;
    bool canPlay = false;
    MeetingPageActions* actions = nullptr;
    std::function<void(const SummaryPoint&)> togglePoint;
    std::function<void(const SummaryPoint&)> showInConversation;
    std::function<void()> process;
    std::function<void(std::optional<std::string>)> rewrite;
    Pasteboard* pasteboard = nullptr;

    kit::View body() const;
};

// The meeting page as the main window shows it for one meeting; give it the
// meeting's id as its identity, so each meeting opens anew.
struct MeetingDetail {
    Meeting meeting;
    std::filesystem::path folder;
    bool isProcessing = false;
    CallRecorder* recorder = nullptr;
    std::optional<std::string> microphoneName;
    bool modelsReady = false;
    MeetingPageActions* actions = nullptr;
    std::function<void()> process;
    std::function<void(std::optional<std::string>)> rewrite;
    // The platform: the player's engine, the clipboard, and the live
    // recording panel shown while this meeting records.
    std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;
    Pasteboard* pasteboard = nullptr;
    std::function<kit::View(CallRecorder&, std::optional<std::string> microphoneName, bool modelsReady)> recordingStatus;

    // All points of a summary: main points, decisions, steps, questions.
    static std::vector<SummaryPoint> allPoints(const MeetingSummary& summary);
    // The lines to mark for the focused point.
    static std::set<std::int64_t> markedLines(const Meeting& meeting, const std::optional<Uuid>& focused);

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
