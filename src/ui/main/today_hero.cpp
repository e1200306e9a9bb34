/*
 * Draws the head of the today page: a round record button, a title with a sentence of advice, and
 * two chips about the microphone and other applications' sound. TodayHero::body() gets its wording
 * and chip values from static functions that depend only on their arguments, then hands them to
 * the drawing code. The hero does not change the recording itself: the big button calls `record`,
 * a chip with an action calls `fix` with it, and the look follows the `recording` value passed in.
 * BigRecordButton alone holds view state, the flag behind its breathing rings.
 */
#include "ui/main/today_hero.h"

#include <utility>
#include <vector>

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"
#include "ui/style/record_glow.h"

namespace tovira {

using namespace kit;
using kit::Text;
using Status = RecordingPermissions::Status;
using PermissionKind = RecordingPermissions::Kind;

// The recording title ends in a separator because body() puts a running timer right after it; the
// other two titles are complete as they are.
std::string TodayHero::title(const TodayPage::Recording& recording) {
    if (recording.isStarting()) return localized("Вмикаємо запис…");
    if (recording.isRecording()) return localized("Йде запис · ");
    return localized("Готові до дзвінка");
}

// Only isRecording() is tested, so a recording that is still starting shares the idle text.
// `modelsReady` changes the promise about the text and summary, and has no effect while recording.
std::string TodayHero::explanation(const TodayPage::Recording& recording, bool modelsReady) {
    if (recording.isRecording()) {
        return localized("Натисніть, щоб зупинити, або ⌘R. Текст і підсумок з’являться за хвилину після кінця.");
    }
    return localized(modelsReady ? "Натисніть, щоб записати, або ⌘R. Ваш голос і співрозмовники пишуться окремо, а "
                                   "текст і підсумок з’являться за хвилину після кінця."
                                 : "Натисніть, щоб записати, або ⌘R. Ваш голос і співрозмовники пишуться окремо, а "
                                   "текст і підсумок з’являться, щойно завантажаться моделі.");
}

// The order of the tests matters. A denied permission wins even when no microphone is named, and a
// missing name wins over an allowed permission, so green needs both the permission and a device.
// The chip for a missing microphone has help but no action, which makes it a plain label.
ReadinessChip TodayHero::microphoneChip(Status status, const std::optional<std::string>& name) {
    if (status == Status::denied) {
        return {Palette::warningOrange, localized("Мікрофон вимкнено"), localized("Відкрити Системні параметри"),
                RecordingSetupAction::openSettings(PermissionKind::microphone)};
    }
    if (!name) {
        return {Palette::warningOrange, localized("Немає мікрофона"),
                localized("Підключіть мікрофон або виберіть його в Системних параметрах → Звук")};
    }
    const std::string text = localized("Мікрофон · ") + *name;
    if (status == Status::allowed) return {Color::systemGreen(), text};
    return {Palette::inkSecondary, text, localized("macOS спитає дозвіл перед першим записом")};
}

// Unlike the microphone's chip, this one can ask for the permission straight away when it has not
// been asked for yet.
ReadinessChip TodayHero::otherAppsChip(Status status) {
    switch (status) {
        case Status::notAsked:
            return {Palette::inkSecondary, localized("Звук програм не дозволено"), localized("Дозволити зараз"),
                    RecordingSetupAction::ask(PermissionKind::otherApps)};
        case Status::allowed:
            return {Color::systemGreen(), localized("Звук програм дозволено")};
        case Status::denied:
            return {Palette::warningOrange, localized("Звук програм вимкнено"),
                    localized("Відкрити Системні параметри"),
                    RecordingSetupAction::openSettings(PermissionKind::otherApps)};
        // An unknown status falls through to the neutral chip below, which claims neither that the
        // sound is allowed nor that it is off.
        case Status::unknown:
            break;
    }
    return {Palette::inkSecondary, localized("Звук програм"), localized("macOS спитає дозвіл перед першим записом")};
}

namespace {

View chipView(const ReadinessChip& chip, const std::function<void(const RecordingSetupAction&)>& fix) {
    View label = HStack({.spacing = 6}, {Circle().fill(chip.dot).frame(7, 7), Text(chip.text).lineLimit(1)})
                     .font(Font::system(12, Font::semibold))
                     .foreground(Palette::ink)
                     .padding(Edges::horizontal, 12)
                     .frame({.height = 28})
                     .background(Capsule().fill(Palette::fillSubtle))
                     .contentShape(Capsule());
    // The handler and the action are copied into the closure: the click comes after body() has
    // returned, when the temporary chip behind the reference is gone.
    View view = chip.action ? Button(label, [fix, action = *chip.action] {
                                  if (fix) fix(action);
                              }).buttonStyle(PlainButtonStyle())
                            : label;
    return view.help(chip.help.value_or(""));
}

}  // namespace

View PressFadeStyle::makeBody(const ButtonConfiguration& configuration) const {
    return configuration.label.opacity(configuration.isPressed ? 0.85 : 1);
}

// The curve is drawn in a space of 900 by 120 and scaled to `rect`: in one of 450 by 60 the point
// (330, 70) lands at (165, 35). Each cubicTo takes the end point first, then the two control
// points. The controls on both sides of a joint lie on one line, such as (220, 120), (330, 70),
// (440, 20), which keeps the wave smooth; move them together. The last end point, 990, lies beyond
// the right edge.
Path HeroWave::path(const Rect& rect) const {
    const double sx = rect.width() / 900;
    const double sy = rect.height() / 120;
    const auto at = [&](double x, double y) { return Point{rect.minX() + x * sx, rect.minY() + y * sy}; };
    Path path;
    path.moveTo(at(0, 70));
    path.cubicTo(at(330, 70), at(110, 20), at(220, 120));
    path.cubicTo(at(660, 70), at(440, 20), at(550, 20));
    path.cubicTo(at(990, 70), at(770, 120), at(880, 120));
    return path;
}

View BigRecordButton::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    const State<bool> breathe = context.state("breathe", false);
    const bool isRecording = recording.isRecording();
    // Testing `isRecording` here as well returns the rings to their resting size as soon as
    // recording ends, without waiting for the flag to be reset.
    const bool swelling = isRecording && *breathe;
    View mark = isRecording ? View(RoundedRectangle(7).fill(Palette::onAccent).frame(38, 38))
                            : View(Image("mic").font(Font::system(46)).foreground(Palette::onAccent));
    // The frame of 132 is the size of the inner disc, so layout and clicks ignore the rings. The
    // outer one, 184 wide, reaches (184 - 132) / 2 = 26 past the frame on each side.
    View label = ZStack({
                            Circle().fill(Palette::accent.opacity(0.1)).frame(184, 184).scaleEffect(swelling ? 1.06 : 1),
                            Circle().fill(Palette::accent.opacity(0.22)).frame(156, 156).scaleEffect(swelling ? 1.04 : 1),
                            RecordGlow{false}.body(Circle().fill(Palette::accent).frame(132, 132)),
                            mark,
                        })
                     .frame(132, 132)
                     .contentShape(Circle());
    // The closure holds the values of this pass. It runs on appearing, which covers a button first
    // shown in the middle of a recording, and again when either value changes.
    auto breathing = [breathe, isRecording, reduceMotion] {
        if (isRecording && !reduceMotion) {
            breathe.set(true, Animation::easeInOut(1.4).repeatForever(true));
        } else {
            breathe.set(false);
        }
    };
    const bool starting = recording.isStarting();
    return Button(label, action ? action : [] {})
        .buttonStyle(PressFadeStyle())
        .disabled(starting)
        .opacity(starting ? 0.6 : 1)
        .accessibilityLabel(localized(isRecording ? "Зупинити запис" : "Записати зустріч"))
        .help(localized(isRecording ? "Зупинити запис (⌘R)" : "Записати зустріч (⌘R)"))
        .onAppear(breathing)
        // Reduce motion turned on mid-recording stops the breathing there and then.
        .onChange(Key::of(isRecording, reduceMotion), breathing)
        .identifier("bigRecordButton");
}

View TodayHero::body() const {
    // Reading `since()` without a check relies on Recording's factories: recording() is the only
    // one that makes this kind, and it sets the moment.
    View titleText = recording.isRecording()
                         ? View(HStack({.spacing = 0}, {Text(title(recording)), Text::timer(*recording.since())}))
                         : View(Text(title(recording)));
    View column = VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                         {
                             titleText.font(Font::system(26, Font::bold)).tracking(-0.5).monospacedDigit(),
                             Text(explanation(recording, modelsReady))
                                 .font(Font::system(15))
                                 .lineSpacing(4)
                                 .foreground(Palette::inkSecondary)
                                 .frame({.maxWidth = 440, .alignment = Alignment::leading()})
                                 .fixedSize(false, true),
                             HStack({.spacing = 8},
                                    {chipView(microphoneChip(microphone, microphoneName), fix),
                                     chipView(otherAppsChip(otherApps), fix)})
                                 .padding(Edges::top, 4),
                         });
    View button = BigRecordButton{recording, record};
    View wide = HStack({.spacing = 54},
                       {button, column.frame({.minWidth = 300, .alignment = Alignment::leading()})});
    // The leading padding of 26 equals the outer ring's overhang, so the ring, not the disc, lines
    // up with the text below.
    View narrow = VStack({.alignment = HorizontalAlignment::leading, .spacing = 34},
                         {button.padding(Edges::leading, 26), column});
    // The order of the modifiers counts: the wave goes behind the content, the card's fill behind
    // the wave, and the clip then cuts off what the offset of 40 pushes past the edges. The
    // shadows come after the clip, which would otherwise cut them away.
    return ViewThatFits(Axis::horizontal, {wide, narrow})
        .padding(EdgeInsets{.top = 30, .leading = 36, .bottom = 30, .trailing = 36})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(ShapeView(Shape(HeroWave{}))
                        .stroke(Palette::accent, StrokeStyle{.lineWidth = 3})
                        .frame(900, 120)
                        .opacity(0.9)
                        .offset(40, 40)
                        .accessibilityHidden(),
                    Alignment::bottomTrailing())
        .background(Palette::card)
        .clipShape(Shape::roundedRectangle(22))
        .shadow(Color::gray(0.09, 0.06), 1, 0, 1)
        .shadow(Color::rgb(0.23, 0.18, 0.04, 0.06), 15, 0, 12);
}

}  // namespace tovira
