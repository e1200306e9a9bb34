/*
 * Shows the stored meetings as a plain column of one-line titles, or a single line of text when
 * there are none.
 */
#include "app/placeholder_main_view.h"

#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

View PlaceholderMainView::body(ViewContext& context) const {
    const std::vector<Meeting>& meetings = context.watch(store.meetings());
    std::vector<View> rows;
    for (const Meeting& meeting : meetings) {
        // The identifier is built from the meeting's id, so two meetings with the same title still
        // have rows that can be told apart.
        rows.push_back(Text(meeting.title).lineLimit(1).identifier("meeting-" + meeting.id.text()));
    }
    if (rows.empty()) rows.push_back(Text("Зустрічей ще немає").foreground(Palette::inkSecondary));
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {Text("Tovira").font(Font::system(22, Font::bold)), VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, rows),
                   Spacer()})
        .padding(24)
        .frame({.minWidth = 820, .maxWidth = infinity, .minHeight = 520, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .foreground(Palette::ink)
        .background(Palette::paper);
}

}  // namespace tovira
