/*
 * Maps each notice to a fixed text and hands that text to the pasteboard.
 */
#include "ui/recording/call_notice.h"

namespace tovira {

std::string callNoticeText(CallNotice notice) {
    switch (notice) {
        case CallNotice::ukrainian:
            return "Я записую цю зустріч у Tovira для нотаток. Запис і текст лишаються тільки на моєму комп’ютері й "
                   "нікуди не надсилаються. Якщо ви проти, скажіть, і я зупиню запис.";
        case CallNotice::english:
            return "I’m recording this meeting with Tovira for my notes. The recording and the transcript stay on my "
                   "computer and aren’t sent anywhere. If you’d rather I didn’t, just say so and I’ll stop.";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a newly added notice.
    return {};
}

void copyCallNotice(Pasteboard& pasteboard, CallNotice notice) { pasteboard.copyString(callNoticeText(notice)); }

}  // namespace tovira
