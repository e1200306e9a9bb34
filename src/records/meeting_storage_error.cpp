/*
 * Turns the failures met by the meeting store into Ukrainian text for the user. When a record
 * write fails, the store passes the caught exception to storageFailureDescription and makes the
 * result the reason of an `unavailable` error, whose description() then wraps it in its own
 * sentence.
 */
#include "records/meeting_storage_error.h"

#include <cstring>
#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/localized.h"
#include "platform/audio_file.h"

namespace tovira {

// description() reads case_ and reason_, so what_ must stay declared after both: members are
// initialized in declaration order.
MeetingStorageError::MeetingStorageError(Case kind, std::string reason)
    : case_(kind), reason_(std::move(reason)), what_(description()) {}

std::string MeetingStorageError::description() const {
    switch (case_) {
        case Case::unavailable: return localized("Не вдалося зберегти зустріч. %@", reason_);
        case Case::meetingNotFound: return localized("Зустріч не знайдено.");
        case Case::invalidAudio: return localized("Аудіофайл порожній, пошкоджений або має непідтримуваний формат.");
        case Case::unsafeFileName: return localized("Некоректний шлях до аудіофайлу.");
        case Case::insufficientSpace:
            return localized("Недостатньо місця для збереження аудіо. Звільніть місце й повторіть.");
        case Case::recordingInProgress: return localized("Спочатку завершіть поточний запис.");
        case Case::processingInProgress:
            return localized("Спочатку зупиніть обробку зустрічі, а потім видаліть її матеріали.");
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {};
}

std::string storageFailureDescription(const std::exception& failure) {
    if (const auto* storage = dynamic_cast<const MeetingStorageError*>(&failure)) return storage->description();
    if (const auto* audio = dynamic_cast<const AudioFileError*>(&failure)) return audio->description();
    if (const auto* file = dynamic_cast<const FileError*>(&failure)) {
        // Only the last path component is shown: a FileError for "meeting.json" with code ENOSPC
        // names that file and adds the system's text for ENOSPC.
        return localized("Помилка файлу «%@»: %@", file->path().filename().string(), std::strerror(file->code()));
    }
    if (dynamic_cast<const JsonError*>(&failure) != nullptr) {
        return localized("Дані зустрічі некоректні: %@", failure.what());
    }
    // The fallback for other types must stay last, or it would hide the specific texts above.
    return failure.what();
}

}  // namespace tovira
