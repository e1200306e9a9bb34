/*
 * Draws the card that frames the page's content, and a label style that sets a small symbol after
 * the title.
 */
#include "ui/meeting/paper_card.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

// The padding precedes the background, so the card colour also fills the inset around the content.
View PaperCard::body() const {
    return content.font(Font::system(14))
        .foreground(Palette::ink)
        .padding({.top = 18, .leading = 20, .bottom = 18, .trailing = 20})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(18).fill(Palette::card))
        .shadow(Color::gray(0.09, 0.06), 1, 0, 1);
}

View TrailingIconLabelStyle::makeBody(const LabelConfiguration& configuration) const {
    return HStack({.spacing = 4}, {configuration.title, configuration.icon.imageScale(ImageScale::small)});
}

}  // namespace tovira
