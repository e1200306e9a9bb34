/*
 * Turns journal entries into the JSON of a day file and back, and defines when two entries are
 * equal and how they hash. The encoder and decoder deal with the array and leave the single entry
 * to json and fromJson, which must agree on member names and defaults. Equality and hash form a
 * second pair that has to change together.
 */
#include "dictation/dictation.h"

#include "base/calendar.h"
#include "base/text.h"
#include "records/text_equality.h"

namespace tovira {

Json Dictation::json() const {
    Json object = Json::object();
    object.set("id", id.text())
        .set("date", Iso8601::format(date))
        .set("text", text)
        .setIfPresent("appName", appName)
        .setIfPresent("bundleID", bundleID)
        .set("duration", duration);
    // fromJson reads a missing member as true, so the two defaults have to stay in step.
    if (!inserted) object.set("inserted", false);
    return object;
}

Dictation Dictation::fromJson(const JsonReader& reader) {
    Dictation entry;
    const std::optional<Uuid> id = Uuid::parse(reader.requiredString("id"));
    // fail has to leave by exception, since the next line dereferences id unchecked; the date
    // below relies on the same.
    if (!id) reader.fail("id", "expected a UUID");
    entry.id = *id;
    const std::optional<Date> date = Iso8601::parse(reader.requiredString("date"));
    if (!date) reader.fail("date", "expected an ISO 8601 date in whole seconds");
    entry.date = *date;
    entry.text = reader.requiredString("text");
    entry.appName = reader.optionalString("appName");
    entry.bundleID = reader.optionalString("bundleID");
    entry.duration = reader.requiredDouble("duration");
    entry.inserted = reader.optionalBool("inserted").value_or(true);
    return entry;
}

bool operator==(const Dictation& a, const Dictation& b) {
    return a.id == b.id && a.date == b.date && sameText(a.text, b.text) && sameOptionalText(a.appName, b.appName) &&
           sameOptionalText(a.bundleID, b.bundleID) && a.duration == b.duration && a.inserted == b.inserted;
}

std::string JournalEncoder::encode(std::span<const Dictation> entries) const {
    Json array = Json::array();
    for (const Dictation& entry : entries) array.push(entry.json());
    return writeJson(array, {.pretty = true, .sortedKeys = true, .escapeSlashes = false});
}

std::vector<Dictation> JournalDecoder::decode(std::string_view bytes) const {
    const Json document = parseJson(bytes);
    std::vector<Dictation> entries;
    for (const JsonReader& reader : JsonReader::objectArray(document)) entries.push_back(Dictation::fromJson(reader));
    return entries;
}

}  // namespace tovira

std::size_t std::hash<tovira::Dictation>::operator()(const tovira::Dictation& entry) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    // Texts hash in one normalization form, since equal entries may spell
    // them in either.
    const auto text = [](const std::string& value) {
        // This operator is noexcept, so an exception escaping from the normalization would end the
        // program; the bytes as they stand are hashed instead.
        try {
            return std::hash<std::string>{}(tovira::Text::nfc(value));
        } catch (...) {
            return std::hash<std::string>{}(value);
        }
    };
    const auto optionalText = [&](const std::optional<std::string>& value) {
        // An absent text mixes in a fixed constant instead of being skipped, so an entry always
        // feeds seven values in the same order.
        return value ? text(*value) : std::size_t{0x5bd1e995};
    };
    mix(std::hash<tovira::Uuid>{}(entry.id));
    mix(std::hash<double>{}(entry.date.secondsSince2001));
    mix(text(entry.text));
    mix(optionalText(entry.appName));
    mix(optionalText(entry.bundleID));
    mix(std::hash<double>{}(entry.duration));
    mix(entry.inserted);
    return seed;
}
