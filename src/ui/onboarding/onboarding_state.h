#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/recording_permissions.h"
#include "base/date.h"
#include "dictation/dictation_key.h"
#include "records/transcript_segment.h"
#include "ui/onboarding/onboarding_check.h"
#include "ui/onboarding/onboarding_step.h"

namespace tovira {

// Everything the first-run window draws, made afresh for every drawing.
struct OnboardingState {
    // One model row.
    struct Model {
        std::string title;
        std::int64_t bytes = 0;
        double share = 0;
        bool isReady = false;
        std::optional<std::string> failure;
    };

    // What became of the test's transcription.
    struct TestText {
        enum class Case { said, failed, none, waitingForModel, recognizing, nothingSaid };
        Case kind = Case::none;
        // said: at least one segment.
        std::vector<TranscriptSegment> segments;
        // failed: the error's description.
        std::string message;

        static TestText said(std::vector<TranscriptSegment> segments) { return {Case::said, std::move(segments), {}}; }
        static TestText failed(std::string message) { return {Case::failed, {}, std::move(message)}; }
        static TestText none() { return {}; }
        static TestText waitingForModel() { return {Case::waitingForModel, {}, {}}; }
        static TestText recognizing() { return {Case::recognizing, {}, {}}; }
        static TestText nothingSaid() { return {Case::nothingSaid, {}, {}}; }

        friend bool operator==(const TestText&, const TestText&) = default;
    };

    struct Dictation {
        bool isEnabled = false;
        bool isTrusted = false;
        DictationKey key = DictationKey::rightCommand;
        bool isListening = false;
        bool speechReady = false;
        std::string permissionName;
    };

    using Status = RecordingPermissions::Status;

    // Stamps `now` with the current time.
    OnboardingState();

    OnboardingStep step = OnboardingStep::welcome;
    Date now{};
    std::optional<Model> speech;
    std::optional<Model> summary;
    double modelsProgress = 0;
    std::int64_t requiredBytes = 0;
    bool isOffline = false;
    Status microphone = Status::notAsked;
    Status otherApps = Status::notAsked;
    bool isAsking = false;
    float micLevel = 0;
    OnboardingCheck::State othersCheck;
    OnboardingCheck::State test;
    bool testDone = false;
    TestText testText;
    bool canTest = true;
    Dictation dictation;
    bool opensAtLogin = false;
    bool loginNeedsApproval = false;
    std::optional<std::string> loginError;
    bool showsMenuBarIcon = true;
    bool offersCalls = true;

    // The speech model is ready, and the summary model too where there is one.
    bool modelsReady() const;
};

// The name the desktop's settings give the Accessibility permission.
std::string accessibilityPaneName();

}  // namespace tovira
