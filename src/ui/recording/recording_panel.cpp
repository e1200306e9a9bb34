/*
 * Lays out the recording screen in one column: status, running time, a card for each track, the
 * controls and a footer. The data comes from the panel's fields, and presses go out through its
 * callbacks, which may be empty. Two optional values kept in the view's state, the marked time and
 * the copied notice, switch the button labels and the footer, and a timed task keyed on each value
 * clears it again. Until the state is live the time stands at 0:00 and marking and stopping are
 * disabled, while the notice can already be copied.
 */
#include "ui/recording/recording_panel.h"

#include <algorithm>

#include "base/localized.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/recording/track_card.h"
#include "ui/style/card_button_style.h"
#include "ui/style/palette.h"
#include "ui/style/record_glow.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// The stop control: a bold label on an accent capsule with the record glow.
class StopButtonStyle final : public ButtonStyle {
public:
    View makeBody(const ButtonConfiguration& configuration) const override {
        // Pressed is tested first: 0.85 while pressed, otherwise 1 when enabled and 0.5 when not.
        const double opacity = configuration.isPressed ? 0.85 : configuration.isEnabled ? 1 : 0.5;
        View capsule = configuration.label.font(Font::system(16, Font::bold))
                           .foreground(Palette::onAccent)
                           .padding(Edges::horizontal, 26)
                           .frame({.height = 52.0})
                           .background(Capsule().fill(Palette::accent));
        // The hit area is set to the capsule itself, whatever room the glow takes around it.
        return RecordGlow{.small = false}.body(capsule).opacity(opacity).contentShape(Capsule());
    }
};

// Two labels in one place, only one shown: the button keeps the width of
// the wider whichever shows.
View swappingLabel(View first, View second, bool showsSecond) {
    return ZStack({first.opacity(showsSecond ? 0 : 1), second.opacity(showsSecond ? 1 : 0)});
}

// A track's card in the room of its tallest problem line: the microphone
// falls silent whenever the user does, and a card that grew and shrank with
// its line would move the controls below it under the pointer. The card
// with each problem it may have is laid out unseen, to hold that room. (The
// other applications' problems are states that last, a refused permission
// or a capture that hears nothing: their card grows when one comes.)
View cardInItsRoom(const TrackCard& card, std::initializer_list<RecordingProblem> possible) {
    std::vector<View> layers{View(card)};
    for (RecordingProblem problem : possible) {
        TrackCard room = card;
        // The copies are there for their height alone, so they go without the level history.
        room.levels = {};
        room.problem = problem;
        // The copies lie over the real card, so being transparent is not enough: they must also
        // take no clicks, stay hidden from assistive technology and offer no working controls.
        layers.push_back(View(room).opacity(0).allowsHitTesting(false).accessibilityHidden().disabled(true));
    }
    return ZStack({.alignment = Alignment::top()}, std::move(layers));
}

// The order of the list decides, not the order of a and b: with microphoneSilent listed before
// microphoneStopped the answer is microphoneSilent. Whoever fills problems therefore sets which
// one a card shows.
std::optional<RecordingProblem> firstOf(const std::vector<RecordingProblem>& problems, RecordingProblem a,
                                        RecordingProblem b) {
    for (RecordingProblem problem : problems) {
        if (problem == a || problem == b) return problem;
    }
    return std::nullopt;
}

}  // namespace

std::string RecordingPanel::statusText() const {
    // Tested before the application's name, so a call already known is not announced as being
    // recorded until the recording is live.
    if (!state.isLive()) return "Вмикаємо запис…";
    return callApp ? "Запис · дзвінок у " + *callApp : "Йде запис";
}

std::string RecordingPanel::footerText(std::optional<CallNotice> notice) const {
    // A copied notice takes the footer's place until it clears. Otherwise a time is promised only
    // when the models are ready; while they load, the text names the event to wait for instead.
    if (!notice) {
        return modelsReady ? "Текст і підсумок з’являться приблизно за хвилину після зупинки"
                           : "Текст і підсумок з’являться, щойно завантажаться моделі";
    }
    return *notice == CallNotice::ukrainian ? "Скопійовано: вставте в чат дзвінка."
                                            : "Скопійовано англійською: вставте в чат дзвінка.";
}

std::string RecordingPanel::microphoneSource() const {
    return microphoneName ? *microphoneName + " · мікрофон" : "Мікрофон";
}

std::string RecordingPanel::otherAppsSource() const { return callApp ? "звук " + *callApp : "Звук інших програм"; }

std::optional<RecordingProblem> RecordingPanel::microphoneProblem() const {
    return firstOf(problems, RecordingProblem::microphoneStopped, RecordingProblem::microphoneSilent);
}

// Like microphoneProblem, this passes over diskFull, which belongs to neither track and is shown
// by body as a banner.
std::optional<RecordingProblem> RecordingPanel::otherAppsProblem() const {
    return firstOf(problems, RecordingProblem::othersNotHeard, RecordingProblem::othersNotAllowed);
}

View RecordingPanel::body(ViewContext& context) const {
    const bool live = state.isLive();
    // Both values are kept under these names from one body call to the next; empty means there is
    // no feedback to show.
    const kit::State<std::optional<double>> marked = context.state<std::optional<double>>("marked", std::nullopt);
    const kit::State<std::optional<CallNotice>> notice = context.state<std::optional<CallNotice>>("notice", std::nullopt);

    View status = HStack({.spacing = 8}, {Circle()
                                              .fill(live ? Palette::recordRed : Palette::inkSecondary.opacity(0.5))
                                              .frame(8, 8),
                                          Text(statusText())})
                      .font(Font::system(13, Font::semibold))
                      .padding(Edges::horizontal, 14)
                      .frame({.height = 30.0})
                      .background(Capsule().fill(Palette::card))
                      .overlay(Capsule().strokeBorder(Palette::hairline.opacity(0.66), 1));

    // A live state must have its start time, as since is read here without a test. The timer text
    // is given that start and not a computed duration.
    View elapsed = (live ? View(Text::timer(*state.since)) : View(Text("0:00").foreground(Palette::inkSecondary.opacity(0.6))))
                       .font(Font::system(76, Font::bold))
                       .tracking(-2)
                       .monospacedDigit()
                       .accessibilityLabel("Тривалість запису");

    // The history pairs the two tracks, while each card draws one series, so it is split here with
    // its order kept.
    std::vector<float> me;
    std::vector<float> others;
    me.reserve(history.size());
    others.reserve(history.size());
    for (const TrackLevels& pair : history) {
        me.push_back(pair.me);
        others.push_back(pair.others);
    }
    std::vector<View> trackViews;
    // A full disk stops both tracks alike: it is told once, above them.
    if (std::find(problems.begin(), problems.end(), RecordingProblem::diskFull) != problems.end()) {
        trackViews.push_back(recordingProblemBanner(RecordingProblem::diskFull).identifier("panel.diskFull"));
    }
    // The problems listed for the room must be the ones microphoneProblem can return; one left out
    // could make the card grow when it appears.
    trackViews.push_back(cardInItsRoom(TrackCard{.title = "Я",
                                                 .source = microphoneSource(),
                                                 .levels = std::move(me),
                                                 .color = Palette::ink,
                                                 .isLive = live,
                                                 .problem = microphoneProblem()},
                                       {RecordingProblem::microphoneStopped, RecordingProblem::microphoneSilent}));
    trackViews.push_back(View(TrackCard{.title = "Співрозмовники",
                                        .source = otherAppsSource(),
                                        .levels = std::move(others),
                                        .color = Palette::bookmark,
                                        .isLive = live,
                                        .problem = otherAppsProblem(),
                                        .openSettings = openOtherAppsSettings}));
    View cards = VStack({.spacing = 14}, std::move(trackViews)).padding(EdgeInsets{.top = 6});

    // Shared by the notice button and the footer's English button. The feedback is set even when
    // no copy callback was given.
    auto copyNotice = [notice, copy = copy](CallNotice which) {
        notice.set(which);
        if (copy) copy(which);
    };
    // The second label is laid out even while it is hidden, so an absent mark gives an empty time
    // instead of being read. A press stores what the mark callback returns; if that is empty, or
    // there is no callback, the first label stays.
    View markButton =
        Button(swappingLabel(Label("Позначити момент", "bookmark"),
                             Label("Позначено · " + (marked.get() ? timeText(*marked.get()) : std::string()),
                                   "bookmark.fill"),
                             marked.get().has_value()),
               [marked, mark = mark] { marked.set(mark ? mark() : std::nullopt); })
            .buttonStyle(CardButtonStyle(std::nullopt, true))
            .disabled(!live)
            .keyboardShortcut(KeyboardShortcut::character("b"))
            .help(localized("Позначити цей момент (⌘B): після запису він буде на сторінці зустрічі"))
            .fixedSize()
            .identifier("panel.mark");
    // Copies the Ukrainian text whichever notice is showing, so a press after the English copy
    // turns the feedback back to Ukrainian and brings the English button back to the footer.
    View noticeButton =
        Button(swappingLabel(Label("Повідомити про запис", "bubble.left"), Label("Скопійовано", "checkmark"),
                             notice.get().has_value()),
               [copyNotice] { copyNotice(CallNotice::ukrainian); })
            .buttonStyle(CardButtonStyle(std::nullopt, true))
            .help("Скопіювати для чату дзвінка: «" + callNoticeText(CallNotice::ukrainian) + "»")
            .fixedSize()
            .identifier("panel.notice");
    // The callback is copied into the closure, so a press does not depend on this panel value
    // still being there.
    View stopButton =
        Button(HStack({.spacing = 10}, {RoundedRectangle(3).fill(Palette::onAccent).frame(14, 14), Text("Зупинити")}),
               [stop = stop] {
                   if (stop) stop();
               })
            .buttonStyle(StopButtonStyle())
            .disabled(!live)
            .help(localized("Зупинити запис (⌘R)"))
            .fixedSize()
            .identifier("panel.stop");
    // The single row is tried first; when it does not fit the width, the stop button moves below
    // the other two.
    View controls = ViewThatFits(Axis::horizontal,
                                 {HStack({.spacing = 12}, {markButton, noticeButton, stopButton}),
                                  VStack({.spacing = 12}, {HStack({.spacing = 12}, {markButton, noticeButton}), stopButton})})
                        .padding(EdgeInsets{.top = 8});

    std::vector<View> footerItems{Text(footerText(notice.get()))};
    // English is offered only after the Ukrainian copy. Pressing it changes the notice, which
    // removes this button and, as the task's key changes too, starts the wait again.
    if (notice.get() == CallNotice::ukrainian) {
        footerItems.push_back(Button(Text("Англійською").fontWeight(Font::semibold).foreground(Palette::ink),
                                     [copyNotice] { copyNotice(CallNotice::english); })
                                  .buttonStyle(PlainButtonStyle())
                                  .help("Скопіювати той самий текст англійською"));
    }
    View footer = HStack({.spacing = 4}, std::move(footerItems))
                      .font(Font::system(13))
                      .foreground(Palette::inkSecondary)
                      .multilineTextAlignment(TextAlignment::center);

    // Each feedback clears itself after its time; a newer value starts the
    // time again, and the same value leaves the running wait alone.
    auto clearing = [](auto state, double seconds) {
        // Generic in the state, because the mark and the notice hold different types. The state
        // handle is copied, so the delayed clearing does not refer back to this body call.
        return [state, seconds](TaskScope& scope) {
            // Clearing changes the key as well, so the task runs once more with an empty value; it
            // ends here instead of starting another wait.
            if (!state.get()) return;
            scope.sleep(seconds, [state] { state.set(std::nullopt); });
        };
    };
    // The column and its padding sit inside a frame that takes the whole width, so maxWidth limits
    // the content without narrowing the screen.
    return VStack({.spacing = 22}, {status, elapsed, cards, controls, footer})
        .foreground(Palette::ink)
        .frame({.maxWidth = maxWidth})
        .padding(EdgeInsets{.top = 16, .leading = 60, .bottom = 30, .trailing = 60})
        .frame({.maxWidth = infinity})
        .task(Key(marked.get()), clearing(marked, markedSeconds))
        .task(Key(notice.get()), clearing(notice, noticeSeconds));
}

}  // namespace tovira
