/*
 * Builds the error for a failed audio file step in two wordings from the same step, path and
 * reason. The constructor fixes the English text that what() returns, with the full path;
 * description() composes the localized text on each call, with the file name alone. A new step
 * needs a case in both switches.
 */
#include "platform/audio_file.h"

#include <cerrno>
#include <utility>

#include "base/localized.h"

namespace tovira {
namespace {

std::string_view stepPhrase(AudioFileError::Step step) {
    switch (step) {
        case AudioFileError::Step::open: return "Could not open audio file ";
        case AudioFileError::Step::create: return "Could not create audio file ";
        case AudioFileError::Step::read: return "Could not read audio file ";
        case AudioFileError::Step::write: return "Could not write audio file ";
        case AudioFileError::Step::close: return "Could not finish audio file ";
        case AudioFileError::Step::duration: return "Could not measure audio file ";
    }
    return "Could not use audio file ";
}

}  // namespace

// The base class is initialized before the members, so the message is built from path and reason
// before they are moved from.
AudioFileError::AudioFileError(std::filesystem::path path, Step step, std::string reason, int systemError)
    : std::runtime_error(std::string(stepPhrase(step)) + path.string() + ": " + reason),
      path_(std::move(path)),
      step_(step),
      reason_(std::move(reason)),
      systemError_(systemError) {}

// The default error number, 0, matches neither code, so an unknown cause does not count as a full
// disk.
bool AudioFileError::isOutOfSpace() const { return systemError_ == ENOSPC || systemError_ == EDQUOT; }

std::string AudioFileError::description() const {
    const std::string name = path_.filename().string();
    switch (step_) {
        case Step::open: return localized("Не вдалося відкрити аудіофайл «%@»: %@", name, reason_);
        case Step::create: return localized("Не вдалося створити аудіофайл «%@»: %@", name, reason_);
        case Step::read: return localized("Не вдалося прочитати аудіофайл «%@»: %@", name, reason_);
        case Step::write: return localized("Не вдалося записати аудіофайл «%@»: %@", name, reason_);
        case Step::close: return localized("Не вдалося завершити аудіофайл «%@»: %@", name, reason_);
        case Step::duration: return localized("Не вдалося визначити тривалість аудіофайлу «%@»: %@", name, reason_);
    }
    return reason_;
}

}  // namespace tovira
