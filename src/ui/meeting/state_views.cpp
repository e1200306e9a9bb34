/*
 * Draws what the page shows in place of text or a summary: progress steps, a failed or cancelled
 * run, a stop that was not saved, a recording without speech, and a short line for work under way.
 * The notices share one frame, an icon tile beside a column in a card, and differ in text and
 * buttons. Nothing here changes a meeting; buttons only call the functions handed in.
 */
#include "ui/meeting/state_views.h"

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/main/processing_bar.h"
#include "ui/meeting/paper_card.h"
#include "ui/style/capsule_button_style.h"
#include "ui/style/palette.h"
#include "ui/style/primary_button_style.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// How far a step has come: waiting is for a model that is not there yet, queued for a turn that
// has not come.
enum class StepState { done, current, waiting, queued };

View stepRow(const std::string& title, StepState state) {
    View mark;
    // Each state sets its own mark and there is no default, so a state added later needs a case
    // here or its row has an empty mark.
    switch (state) {
        case StepState::done: mark = Image("checkmark.circle.fill").foreground(Palette::doneGreen); break;
        case StepState::current:
            // A ring 17 across with a dot inset by 5 on each side, so the dot is 7 across. The row
            // then centres every mark in the same 20 by 20 box, which keeps the titles aligned.
            mark = ZStack({Circle().strokeBorder(Palette::accent, 2), Circle().fill(Palette::accent).padding(5)})
                       .frame(17, 17);
            break;
        case StepState::waiting: mark = Image("clock").foreground(Palette::inkSecondary); break;
        case StepState::queued: mark = Image("circle").foreground(Palette::control); break;
    }
    return HStack({.spacing = 10},
                  {mark.font(Font::system(17)).frame(20, 20),
                   Text(title)
                       .font(Font::system(14, state == StepState::current ? Font::semibold : Font::regular))
                       .foreground(state == StepState::queued ? Palette::inkSecondary : Palette::ink)
                       .fixedSize(false, true)});
}

View tile(const std::string& symbol, Font font, Color ink, Color fill) {
    return Image(symbol).font(font).foreground(ink).frame(28, 28).background(RoundedRectangle(9).fill(fill));
}

// The card alone would fill the width offered, so the limit is set on its finished body. At 560
// the card's insets leave 520, and the tile of 28 and the gap of 14 leave 478 for the column.
View attentionFrame(View tileView, std::vector<View> column) {
    return PaperCard{HStack({.alignment = VerticalAlignment::top, .spacing = 14},
                            {tileView, VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, column)})}
        .body()
        .frame({.maxWidth = 560, .alignment = Alignment::leading()});
}

}  // namespace

View ProcessingView::body() const {
    std::vector<View> steps{stepRow(localized("Запис збережено"), StepState::done)};
    // Running work is tested before the stage, so a stage that still says it waits for the model
    // does not hide that recognition has begun.
    if (isProcessing) {
        steps.push_back(stepRow(localized("Розпізнаємо текст…"), StepState::current));
    } else if (meeting.stage == ProcessingStage::waitingForSpeechModel) {
        steps.push_back(stepRow(localized("Розпізнавання почнеться, щойно модель завантажиться"), StepState::waiting));
    } else {
        steps.push_back(stepRow(localized("Розпізнаємо текст — у черзі"), StepState::queued));
    }
    // Stays queued in every case: as soon as the meeting has segments the page shows its tabs
    // instead of this view, so the summary step is never current here.
    steps.push_back(stepRow(localized("Складаємо підсумок"), StepState::queued));
    if (isProcessing) steps.push_back(View(ProcessingBar{std::nullopt, true}).padding({.top = 2}));
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 14},
                  {PaperCard{VStack({.alignment = HorizontalAlignment::leading, .spacing = 14}, steps)}.body(),
                   Text(localized("Можна працювати далі: текст і підсумок з’являться тут самі. Усе рахується на цьому "
                                  "Mac, без інтернету."))
                       .font(Font::system(13))
                       .foreground(Palette::inkSecondary)
                       .fixedSize(false, true)})
        .frame({.maxWidth = 560, .alignment = Alignment::leading()});
}

// The title comes from the stage, so one view serves both failed and cancelled meetings. A meeting
// without a stored error gets the general sentence.
View AttentionView::body() const {
    return attentionFrame(
        tile("exclamationmark.triangle", Font::system(14, Font::bold), Palette::waitingText, Palette::waitingSoft),
        {Text(displayText(meeting.stage)).font(Font::system(16, Font::bold)).foreground(Palette::ink).padding({.top = 4}),
         Text(meeting.errorMessage.value_or(localized("Запис збережено, текст ще не створено.")))
             .foreground(Palette::inkSecondary)
             .fixedSize(false, true),
         Button(localized("Обробити запис"), process).buttonStyle(PrimaryButtonStyle(32)).padding({.top = 6})});
}

// Has no button, unlike the other notices: it shows the reason it was given and tells the user
// what happens next.
View UnsavedStopView::body() const {
    return attentionFrame(
        tile("exclamationmark.triangle", Font::system(14, Font::bold), Palette::waitingText, Palette::waitingSoft),
        {Text(localized("Запис зупинено, але не збережено"))
             .font(Font::system(16, Font::bold))
             .foreground(Palette::ink)
             .padding({.top = 4}),
         Text(reason).foreground(Palette::inkSecondary).fixedSize(false, true),
         Text(localized("Записаний звук лишився на диску. Під час наступного запуску Tovira відновить зустріч і "
                        "обробить її."))
             .foreground(Palette::inkSecondary)
             .fixedSize(false, true)});
}

// Removal is the prominent choice and another run the quieter one. On the meeting page the remove
// callback only makes the window ask for confirmation.
View NoSpeechView::body() const {
    return attentionFrame(
        tile("waveform.slash", Font::system(13, Font::semibold), Palette::inkSecondary, Palette::hairline),
        {Text(localized("Розмови не чути")).font(Font::system(16, Font::bold)).foreground(Palette::ink).padding({.top = 4}),
         Text(localized("У записі ніхто не говорив, тож тексту й підсумку немає. Аудіо збережено."))
             .foreground(Palette::inkSecondary)
             .fixedSize(false, true),
         HStack({.spacing = 10}, {Button(localized("Видалити запис"), remove).buttonStyle(PrimaryButtonStyle(32)),
                                  Button(localized("Обробити ще раз"), process).buttonStyle(CapsuleButtonStyle(32))})
             .padding({.top = 6})});
}

// The bar gets a fixed width of 96, so it stays a small sign beside the text and does not take the
// rest of the line.
View WorkingLine::body() const {
    return HStack({.spacing = 12}, {Text(text).font(Font::system(13, Font::semibold)).foreground(Palette::waitingText),
                                     View(ProcessingBar{std::nullopt, true}).frame({.width = 96})});
}

}  // namespace tovira
