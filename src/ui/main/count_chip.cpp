/*
 * Draws one line of text on a filled capsule with a fixed height of 24 and padding at the sides.
 */
#include "ui/main/count_chip.h"

#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;
using kit::Text;

View CountChip::body() const {
    return Text(text)
        .font(Font::system(12, Font::semibold))
        .foreground(color)
        .lineLimit(1)
        .padding(Edges::horizontal, 10)
        .frame({.height = 24})
        .background(Capsule().fill(fill));
}

}  // namespace tovira
