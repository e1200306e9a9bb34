/*
 * Cuts a conversation into the parts that get notes of their own and writes a key that tells one
 * cut from another. summaryParts regroups what chunkSegments returns; chunkFingerprint reads the
 * first and last segment of each part it is given, so no part may be empty.
 */
#include "processing/summary_parts.h"

#include "base/text.h"
#include "processing/summary_prompts.h"

namespace tovira {

std::vector<std::vector<TranscriptSegment>> summaryParts(const std::vector<TranscriptSegment>& segments) {
    std::vector<std::vector<TranscriptSegment>> parts;
    for (auto& [number, part] : chunkSegments(segments)) parts.push_back(std::move(part));
    if (parts.size() >= 2) {
        const std::vector<TranscriptSegment>& last = parts.back();
        if (last.back().end - last.front().start < shortestLastPartSeconds) {
            // Segments from 600 s to 700 s span 100 s, so they join the part before. They are
            // moved out first, because pop_back destroys the vector that `last` refers to.
            std::vector<TranscriptSegment> joined = std::move(parts.back());
            parts.pop_back();
            parts.back().insert(parts.back().end(), joined.begin(), joined.end());
        }
    }
    return parts;
}

std::string chunkFingerprint(std::string_view language, const std::vector<std::vector<TranscriptSegment>>& parts) {
    std::string fingerprint = std::string(language) + ":";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::vector<TranscriptSegment>& part = parts[i];
        std::size_t characters = 0;
        for (const TranscriptSegment& segment : part) characters += Text::characterCount(segment.text);
        if (i > 0) fingerprint += ",";
        fingerprint += std::to_string(part.front().id) + "-" + std::to_string(part.back().id) + "-" +
                       std::to_string(characters);
    }
    return fingerprint;
}

}  // namespace tovira
