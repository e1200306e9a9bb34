/*
 * Styles any given view as a note card; the padding and the full-width frame come before the
 * background so that the card colour covers both.
 */
#include "ui/dictation/note_card.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View NoteCard::body() const {
    return content.font(Font::system(14))
        .foreground(Palette::ink)
        .padding(EdgeInsets{.top = 16, .leading = 20, .bottom = 16, .trailing = 20})
        .frame(FrameOptions{.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(16).fill(Palette::card));
}

}  // namespace tovira
