/*
 * Draws the player strip from the player's observables and sends each press back to the player.
 * Position, state and speed are watched, so the strip follows playback without keeping a copy of
 * its own. The segments, marks, bookmarks and total length come from the page as plain values.
 */
#include "ui/meeting/player_bar.h"

#include "base/localized.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/meeting/meeting_player.h"
#include "ui/meeting/track_lanes.h"
#include "ui/style/palette.h"
#include "ui/style/record_glow.h"

namespace tovira {

using namespace kit;
using kit::Text;

// Compares exactly, which holds because the player sets only 1, 1.5 and 2, all of them exact as
// doubles. Any other value would read as 2×.
std::string PlayerBar::speedTitle(double speed) {
    if (speed == 1) return "1×";
    if (speed == 1.5) return "1,5×";
    return "2×";
}

View PlayerBar::body(ViewContext& context) const {
    const double time = context.watch(player->time());
    const bool playing = context.watch(player->isPlaying());
    const double speed = context.watch(player->speed());
    // A local copy for the callbacks, so they hold the pointer and not this view value. The player
    // must outlive the strip.
    MeetingPlayer* player = this->player;

    View circle = Image(playing ? "pause.fill" : "play.fill")
                      .font(Font::system(17, Font::bold))
                      .foreground(Palette::onAccent)
                      .frame(46, 46)
                      .background(Circle().fill(Palette::accent))
                      .contentShape(Circle());
    // Only this button obeys `enabled`. The lanes and the speed button stay live, and neither
    // starts playback: one moves the position, the other sets the rate.
    View play = Button(RecordGlow{.small = true}.body(circle), [player] { player->toggle(); })
                    .buttonStyle(PlainButtonStyle())
                    .disabled(!enabled)
                    .opacity(enabled ? 1 : 0.4)
                    .help(enabled ? "" : localized("Під час запису відтворення вимкнене, щоб звук не потрапив у запис"))
                    .accessibilityLabel(localized(playing ? "Пауза" : "Відтворити"));
    View lanes = TrackLanes{segments, duration, time, marked, bookmarks, [player](double t) { player->seek(t); }};
    // Digits of equal width and a fixed size keep the clock from shifting its neighbours at each
    // tick.
    View clock = Text(timeText(time) + " / " + timeText(duration))
                     .font(Font::system(13, Font::semibold))
                     .monospacedDigit()
                     .foreground(Palette::ink)
                     .lineLimit(1)
                     .fixedSize();
    const std::string title = speedTitle(speed);
    View speedButton = Button(title, [player] { player->setSpeed(); })
                           .buttonStyle(SpeedButtonStyle())
                           .accessibilityLabel(localized("Швидкість ") + title)
                           .help(localized("Швидкість: 1×, 1,5× або 2×"));
    return HStack({.spacing = 16}, {play, lanes, clock, speedButton})
        .padding(Edges::horizontal, 18)
        .frame({.height = 78})
        .background(FloatingSurface());
}

// The least width of 40 lets short and long titles share one size where they fit, and the content
// shape makes the whole rounded area take the press, not just the text.
View SpeedButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    return configuration.label.font(Font::system(12, Font::bold))
        .monospacedDigit()
        .foreground(Palette::ink)
        .padding(Edges::horizontal, 10)
        .frame({.height = 30, .minWidth = 40})
        .background(RoundedRectangle(9).fill(Palette::hairline.opacity(0.6)))
        .contentShape(RoundedRectangle(9))
        .opacity(configuration.isPressed ? 0.7 : 1);
}

// The border is drawn over the material, and the shadow is applied to the two together.
View FloatingSurface::body() const {
    return ZStack({RoundedRectangle(22).fill(Material::regular),
                   RoundedRectangle(22).strokeBorder(Palette::hairline.opacity(0.5), 1)})
        .shadow(Color::rgb(0.23, 0.18, 0.04, 0.18), 17, 0, 12);
}

}  // namespace tovira
