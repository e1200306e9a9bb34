#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/main_queue.h"
#include "base/observable.h"
#include "platform/audio_hardware.h"

namespace tovira {

// The display name of the system's default input device, kept current for
// the pages that say which microphone records. Used on the main thread.
class DefaultMicrophone {
public:
    // Reads the name at once, then follows every change of the default input
    // device, notified on the main queue, for the object's life.
    DefaultMicrophone(AudioHardware& hardware, MainQueue& main);
    ~DefaultMicrophone();
    DefaultMicrophone(const DefaultMicrophone&) = delete;
    DefaultMicrophone& operator=(const DefaultMicrophone&) = delete;

    // The cleaned name; none when there is no default input device or it has
    // no name.
    const Observable<std::optional<std::string>>& name() const { return name_; }

    // The raw name of the current default input device, or none.
    static std::optional<std::string> readName(AudioHardware& hardware);
    // The display form of a device name: trimmed, without the word for
    // microphone at its end or start ("MacBook Pro Microphone" shows as
    // "MacBook Pro").
    static std::string cleanName(std::string_view name);

private:
    void update();

    AudioHardware& hardware_;
    Observable<std::optional<std::string>> name_;
    std::optional<AudioListenerID> listener_;
    // Notifications already on the main queue hold this weakly.
    std::shared_ptr<DefaultMicrophone*> self_;
};

}  // namespace tovira
