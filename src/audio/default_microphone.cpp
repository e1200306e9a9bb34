/*
 * Publishes the cleaned name of the default input device. The constructor and each change
 * notification run the same update, which reads the raw name, cleans it and sets the observable.
 * Failed reads end as no name, so a device that goes away clears the old one.
 */
#include "audio/default_microphone.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace tovira {
namespace {

// Whether `name` ends with `affix` on a character boundary; the rest of the
// name is `rest`.
bool endsWith(std::string_view name, std::string_view affix, std::string_view& rest) {
    if (!name.ends_with(affix)) return false;
    rest = name.substr(0, name.size() - affix.size());
    // A cut inside a character would count its two parts separately, making the sum exceed the
    // whole, and the affix is then left in place.
    return Text::characterCount(rest) + Text::characterCount(affix) == Text::characterCount(name);
}

bool startsWith(std::string_view name, std::string_view affix, std::string_view& rest) {
    if (!name.starts_with(affix)) return false;
    rest = name.substr(affix.size());
    return Text::characterCount(affix) + Text::characterCount(rest) == Text::characterCount(name);
}

}  // namespace

DefaultMicrophone::DefaultMicrophone(AudioHardware& hardware, MainQueue& main)
    : hardware_(hardware), self_(std::make_shared<DefaultMicrophone*>(this)) {
    update();
    std::weak_ptr<DefaultMicrophone*> weak = self_;
    AudioListenerID listener = 0;
    if (hardware_.addListener(
            AudioHardware::Property::defaultInputDevice,
            [&main](std::function<void()> work) { main.async(std::move(work)); },
            [weak] {
                if (const auto self = weak.lock()) (*self)->update();
            },
            listener) == audioOK) {
        // When the listener cannot be added, the name stays as first read and the destructor has
        // nothing to remove.
        listener_ = listener;
    }
}

DefaultMicrophone::~DefaultMicrophone() {
    if (listener_) hardware_.removeListener(AudioHardware::Property::defaultInputDevice, *listener_);
}

std::optional<std::string> DefaultMicrophone::readName(AudioHardware& hardware) {
    AudioObjectID device = noAudioObject;
    if (hardware.defaultInputDevice(device) != audioOK || device == noAudioObject) return std::nullopt;
    std::string name;
    if (hardware.deviceName(device, name) != audioOK || name.empty()) return std::nullopt;
    return name;
}

std::string DefaultMicrophone::cleanName(std::string_view name) {
    std::string result = Text::trimmingWhitespace(name);
    // Each affix goes once at most, tried in this order on what the previous
    // one left; a name no longer than an affix keeps it.
    for (const std::string_view ending : std::array<std::string_view, 3>{" Microphone", " microphone", " Mic"}) {
        std::string_view rest;
        // `rest` points into `result`, so it is copied to a new string before the assignment
        // replaces what it points to. "USB Mic Microphone" first becomes "USB Mic" and then "USB";
        // a bare "Microphone" stays, since every affix includes a space.
        if (endsWith(result, ending, rest) && !rest.empty()) result = std::string(rest);
    }
    for (const std::string_view beginning : std::array<std::string_view, 2>{"Мікрофон ", "Microphone "}) {
        std::string_view rest;
        if (startsWith(result, beginning, rest) && !rest.empty()) result = std::string(rest);
    }
    return result;
}

void DefaultMicrophone::update() {
    const std::optional<std::string> raw = readName(hardware_);
    name_.set(raw ? std::optional<std::string>(cleanName(*raw)) : std::nullopt);
}

}  // namespace tovira
