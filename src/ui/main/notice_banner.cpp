#include "ui/main/notice_banner.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View NoticeBanner::body() const {
    View banner;
    if (notice) {
        banner = Text(*notice)
                     .font(Font::system(13, Font::medium))
                     .foreground(Palette::ink)
                     .padding(EdgeInsets{.top = 10, .leading = 16, .bottom = 10, .trailing = 16})
                     .background(Capsule().fill(Palette::card))
                     .overlay(Capsule().strokeBorder(Palette::hairline, 1))
                     .shadow(Color::black().opacity(0.12), 10, 0, 4)
                     .padding(Edges::bottom, 24)
                     .transition(Transition::opacity)
                     .identifier("notice");
    }
    // The notice takes no clicks: what lies under it stays usable.
    return banner.animation(Animation::easeOut(0.2), Key(notice))
        .allowsHitTesting(false)
        .task(Key(notice), [shown = notice, current = current, clear = clear](TaskScope& scope) {
            if (!shown) return;
            // Also when the wait is cut short (the window's content went),
            // but never over a notice that came after this one.
            auto clearIfShown = [shown, current, clear] {
                if (current && clear && current() == shown) clear();
            };
            scope.sleep(seconds, clearIfShown, clearIfShown);
        });
}

}  // namespace tovira
