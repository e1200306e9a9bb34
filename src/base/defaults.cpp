/*
 * Answers setting lookups from two maps, stored values before registered ones, and saves the
 * stored map to the file when there is one. The typed getters go through value and then test the
 * type. Writes change the map and the file under the lock, then notify the key's observers after
 * releasing it. The observer table itself is not under the lock, so observing and writing stay on
 * one thread.
 */
#include "base/defaults.h"

#include <system_error>

#include "base/files.h"

namespace tovira {

Defaults::Defaults() = default;

Defaults::Defaults(std::filesystem::path file, Logger logger) : file_(std::move(file)), logger_(std::move(logger)) {
    std::error_code error;
    // The error_code overload does not throw; a missing file leaves the store empty with nothing
    // logged.
    if (!std::filesystem::exists(*file_, error)) return;
    try {
        Json content = parseJson(Files::read(*file_));
        // Caught just below, so valid JSON of the wrong shape, such as an array, is handled like a
        // syntax error.
        if (!content.isObject()) throw JsonError({}, "the top level is not an object");
        for (auto& [key, value] : content.asObject()) stored_.insert_or_assign(key, value);
    } catch (const std::exception& failure) {
        unreadableFile_ = true;
        logger_->error("The settings file %s cannot be read (%s); starting from the defaults",
                       file_->c_str(), failure.what());
    }
}

void Defaults::registerDefaults(const Json::Object& values) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : values) registered_.insert_or_assign(key, value);
}

std::optional<Json> Defaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // A stored value hides the registered one even when its type is wrong: text stored over a
    // registered true makes boolValue return none.
    if (auto found = stored_.find(key); found != stored_.end()) return found->second;
    if (auto found = registered_.find(key); found != registered_.end()) return found->second;
    return std::nullopt;
}

bool Defaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return stored_.find(key) != stored_.end();
}

std::optional<bool> Defaults::boolValue(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->isBool()) return std::nullopt;
    return found->asBool();
}

std::optional<std::int64_t> Defaults::integerValue(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->isInteger()) return std::nullopt;
    return found->asInt();
}

std::optional<double> Defaults::doubleValue(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->isNumber()) return std::nullopt;
    return found->asDouble();
}

std::optional<std::string> Defaults::stringValue(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->isString()) return std::nullopt;
    return found->asString();
}

std::optional<std::vector<std::string>> Defaults::stringArrayValue(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : found->asArray()) {
        // One element of another type voids the whole list; no partial result is returned.
        if (!element.isString()) return std::nullopt;
        texts.push_back(element.asString());
    }
    return texts;
}

std::optional<std::map<std::string, std::string>> Defaults::stringDictionaryValue(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->isObject()) return std::nullopt;
    std::map<std::string, std::string> texts;
    for (const auto& [name, element] : found->asObject()) {
        if (!element.isString()) return std::nullopt;
        texts.insert_or_assign(name, element.asString());
    }
    return texts;
}

void Defaults::set(std::string_view key, Json value) {
    {
        std::lock_guard lock(mutex_);
        auto found = stored_.find(key);
        // Setting the same value again neither writes nor notifies; the type is compared too, so a
        // change of type alone still counts.
        if (found != stored_.end() && found->second == value && found->second.type() == value.type()) return;
        stored_.insert_or_assign(std::string(key), std::move(value));
        persist();
    }
    // The lock is released first, since an observer that reads this store takes the same
    // non-recursive mutex.
    changed(key);
}

void Defaults::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto found = stored_.find(key);
        if (found == stored_.end()) return;
        stored_.erase(found);
        persist();
    }
    changed(key);
}

Connection Defaults::observe(std::string_view key, std::function<void()> observer) {
    auto found = observers_.find(key);
    if (found == observers_.end()) {
        found = observers_.emplace(std::string(key), std::make_unique<Signal<>>()).first;
    }
    return found->second->connect([observer = std::move(observer)] { observer(); });
}

void Defaults::changed(std::string_view key) {
    if (auto found = observers_.find(key); found != observers_.end()) found->second->emit();
}

// Called with the lock held.
void Defaults::persist() {
    if (!file_) return;
    try {
        Files::createFolder(file_->parent_path());
        // The flag clears only after the copy succeeds. If copying throws, the write below is
        // skipped, the unread file stays as it is, and the next change tries again.
        if (unreadableFile_) {
            // Keep what we could not read, so nothing the user had is lost to our
            // first write.
            auto bad = *file_;
            bad += ".bad";
            std::filesystem::copy_file(*file_, bad, std::filesystem::copy_options::overwrite_existing);
            unreadableFile_ = false;
        }
        Json::Object members;
        // The whole map is written each time, so a later successful save also carries changes
        // whose own save failed.
        for (const auto& [key, value] : stored_) members.emplace_back(key, value);
        Files::writeAtomically(*file_, writeJson(Json(std::move(members)), {.pretty = true, .sortedKeys = true,
                                                                         .escapeSlashes = false}));
    } catch (const std::exception& failure) {
        // The new value stays in memory and observers are still told.
        logger_->error("The settings file %s cannot be written: %s", file_->c_str(), failure.what());
    }
}

}  // namespace tovira
