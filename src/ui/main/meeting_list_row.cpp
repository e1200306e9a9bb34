/*
 * Draws one meeting as two single-line texts, its title above its status, with the status kind
 * deciding weight and colour.
 */
#include "ui/main/meeting_list_row.h"

#include "ui/kit/kit.h"
#include "ui/main/sidebar_row.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

struct StatusLook {
    Font::Weight weight;
    Color color;
};

// Ready and waiting look alike and differ only in their text; working and attention are semibold,
// each in its own colour.
StatusLook look(MeetingListContent::Status::Kind kind) {
    using Kind = MeetingListContent::Status::Kind;
    switch (kind) {
        case Kind::ready: return {Font::regular, Palette::inkSecondary};
        case Kind::working: return {Font::semibold, Palette::waitingText};
        case Kind::waiting: return {Font::regular, Palette::inkSecondary};
        // Leaves the switch for the return below, which also gives a value outside the enum the
        // attention look.
        case Kind::attention: break;
    }
    return {Font::semibold, Palette::attentionText};
}

}  // namespace

View MeetingListRow::body() const {
    const StatusLook status = look(item.status.kind);
    // Digits have equal widths, so a changing number in the status doesn't shift the text after
    // it. The frame comes after the padding and stretches the row to the full column width.
    View column = VStack({.alignment = HorizontalAlignment::leading, .spacing = 3},
                         {
                             Text(item.title)
                                 .font(Font::system(13.5, Font::semibold))
                                 .foreground(Palette::ink)
                                 .lineLimit(1),
                             Text(item.status.text)
                                 .font(Font::system(12, status.weight))
                                 .monospacedDigit()
                                 .foreground(status.color)
                                 .lineLimit(1),
                         })
                      .padding(EdgeInsets{.top = 8, .leading = 10, .bottom = 8, .trailing = 10})
                      .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
    return selectedTrait(sidebarSelection(column, selected), selected);
}

}  // namespace tovira
