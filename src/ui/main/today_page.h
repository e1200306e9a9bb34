#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/recording_permissions.h"
#include "base/calendar.h"
#include "base/date.h"
#include "base/uuid.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_setup_action.h"

namespace tovira {

// The today page's plain value: the date, the recording's readiness and the
// newest meetings as cards, with what the page's buttons do.
struct TodayPage {
    // Idle, starting, or recording since a moment.
    class Recording {
    public:
        static Recording idle() { return Recording(Kind::idle, std::nullopt); }
        static Recording starting() { return Recording(Kind::starting, std::nullopt); }
        static Recording recording(Date since) { return Recording(Kind::recording, since); }

        bool isIdle() const { return kind_ == Kind::idle; }
        bool isStarting() const { return kind_ == Kind::starting; }
        bool isRecording() const { return kind_ == Kind::recording; }
        const std::optional<Date>& since() const { return since_; }

        friend bool operator==(const Recording& a, const Recording& b) {
            return a.kind_ == b.kind_ && (a.kind_ != Kind::recording || a.since_->secondsSince2001 == b.since_->secondsSince2001);
        }

    private:
        enum class Kind { idle, starting, recording };
        Recording(Kind kind, std::optional<Date> since) : kind_(kind), since_(since) {}
        Kind kind_;
        std::optional<Date> since_;
    };

    // One of the newest meetings, reduced to what its card shows.
    struct Card {
        // A meeting with text: one line of it and the counts of its summary.
        struct Ready {
            std::optional<std::string> line = std::nullopt;
            int decisions = 0;
            int actions = 0;
            int questions = 0;
        };
        // The meeting being recorded now.
        struct Live {
            Date since;
        };
        // On its way to text and summary: `step` 1 is the text, 2 the
        // summary; `progress` is a model download's while the meeting waits.
        struct Processing {
            std::string title;
            int step = 0;
            bool isActive = false;
            std::optional<double> progress = std::nullopt;
        };
        // Stopped without text, with the reason.
        struct Attention {
            std::string text;
        };
        using Content = std::variant<Ready, Live, Processing, Attention>;

        Uuid id;
        std::string meta;
        std::string title;
        Content content;
    };

    Date date;
    Recording recording = Recording::idle();
    RecordingPermissions::Status microphone = RecordingPermissions::Status::unknown;
    std::optional<std::string> microphoneName = std::nullopt;
    RecordingPermissions::Status otherApps = RecordingPermissions::Status::unknown;
    bool modelsReady = false;
    std::vector<Card> cards = {};
    std::function<void()> record = {};
    std::function<void(const Uuid&)> open = {};
    std::function<void(const RecordingSetupAction&)> fix = {};

    // "Середа, 16 грудня": the page's date in the application's calendar.
    static std::string dateText(Date date, const Calendar& calendar);

    kit::View body() const;
};

}  // namespace tovira
