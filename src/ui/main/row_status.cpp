#include "ui/main/row_status.h"

#include "base/localized.h"
#include "processing/call_processor.h"
#include "records/app_locale.h"
#include "ui/main/row_detail.h"

namespace tovira {

using Status = MeetingListContent::Status;

Status rowStatus(const Meeting& meeting, const std::optional<Uuid>& currentID, const Calendar& calendar) {
    // The queue may hold a meeting at a stage it has not saved yet, so only
    // summarizing names the second step; anything else it does is the first.
    if (currentID && *currentID == meeting.id) {
        return Status::working(meeting.stage == ProcessingStage::summarizing ? localized("Складаємо підсумок…")
                                                                             : localized("Розпізнаємо текст…"));
    }
    if (hasNoSpeech(meeting)) return Status::ready(localized("%@ · без мовлення", rowDetail(meeting, calendar)));
    // A failed summary still leaves a usable conversation.
    if (!meeting.segments.empty()) return Status::ready(rowDetail(meeting, calendar));
    if (meeting.stage == ProcessingStage::cancelled || meeting.stage == ProcessingStage::failed) {
        return Status::attention(localized("Потрібна увага"));
    }
    if (meeting.stage == ProcessingStage::waitingForSpeechModel) return Status::waiting(localized("Чекає на модель"));
    return Status::waiting(localized("Чекає на обробку"));
}

Status rowStatus(const Meeting& meeting, const std::optional<Uuid>& currentID) {
    return rowStatus(meeting, currentID, appCalendar());
}

}  // namespace tovira
