/*
 * Styles a title as small bold secondary text, with more space above than below to set it off from
 * what precedes it.
 */
#include "ui/main/day_header.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View DayHeader::body() const {
    return Text(title)
        .font(Font::system(11, Font::bold))
        .foreground(Palette::inkSecondary)
        .padding(EdgeInsets{.top = 12, .leading = 10, .bottom = 4, .trailing = 10});
}

}  // namespace tovira
