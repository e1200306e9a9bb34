/*
 * Answers whether a meeting matches a typed query from texts folded beforehand. `prepare` and
 * `matches` both go through `entry`, which compares a meeting with what was folded last and
 * refolds just what changed: title and summary at once, the conversation as work handed to the
 * background. `matches` then tries title, conversation and summary in turn, with the byte grams
 * ruling out many conversations before their text is read. The worker and the main thread share a
 * `Fold`, whose `done` flag hands it over, and `stopped_`. A new locale empties everything, since
 * the folds depend on it.
 */
#include "ui/main/meeting_search_index.h"

#include <unordered_set>

#include "base/text.h"
#include "ui/main/meeting_list.h"

namespace tovira {

// Records the revision, the segment count, the summed text bytes and the overrides, which `stands`
// later compares with the meeting as it is then.
MeetingSearchIndex::ConversationStamp MeetingSearchIndex::ConversationStamp::of(const Meeting& meeting) {
    ConversationStamp stamp{.textRevision = meeting.textRevision,
                            .segments = meeting.segments.size(),
                            .overrides = meeting.segmentOverrides};
    for (const TranscriptSegment& segment : meeting.segments) stamp.bytes += segment.text.size();
    return stamp;
}

namespace {

// Meeting::transcriptText without copying the segments first: this runs on
// the main thread for every meeting of the library.
std::string conversationText(const Meeting& meeting) {
    // Overrides change what the segments read, so an edited meeting takes the general path through
    // `transcriptText`.
    if (!meeting.segmentOverrides.empty()) return meeting.transcriptText();
    std::size_t size = 0;
    for (const TranscriptSegment& segment : meeting.segments) size += segment.text.size() + 2;
    std::string text;
    text.reserve(size);
    for (const TranscriptSegment& segment : meeting.segments) {
        // The address test keeps the separator after an empty first segment: "" and "a" give
        // "\n\na", where testing `text` alone would drop the break.
        if (!text.empty() || &segment != &meeting.segments.front()) text += "\n\n";
        text += segment.text;
    }
    return text;
}

}  // namespace

// Processing raises the revision whenever it stores segments; the length
// guards against a segment changed some other way.
bool MeetingSearchIndex::ConversationStamp::stands(const Meeting& meeting) const {
    // The cheap comparisons come first; summing the segment lengths and comparing the override
    // maps happens just when revision and count agree.
    if (meeting.textRevision != textRevision || meeting.segments.size() != segments) return false;
    std::size_t total = 0;
    for (const TranscriptSegment& segment : meeting.segments) total += segment.text.size();
    return total == bytes && meeting.segmentOverrides == overrides;
}

// Two bytes make an exact index below 65536, so pairs never collide: "ab" is 0x6162, or 24930,
// which is bit 34 of word 389.
std::uint32_t MeetingSearchIndex::Grams::pair(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 8 | bytes[1];
}

std::uint32_t MeetingSearchIndex::Grams::quad(const unsigned char* bytes) {
    const std::uint32_t word = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                               std::uint32_t(bytes[3]) << 24;
    // The product wraps at 32 bits and the shift keeps its upper 16, so the result fits the
    // 65536-bit table. Different runs of four may share a bit.
    return (word * 2654435761u) >> 16;
}

MeetingSearchIndex::Grams MeetingSearchIndex::Grams::of(std::string_view folded) {
    Grams grams;
    const auto* bytes = reinterpret_cast<const unsigned char*>(folded.data());
    const auto set = [](std::vector<std::uint64_t>& words, std::uint32_t bit) { words[bit / 64] |= 1ull << (bit % 64); };
    // Adding to `i` rather than subtracting from the unsigned size keeps short texts right: "abc"
    // sets two pairs and no quad, an empty text sets nothing.
    for (std::size_t i = 0; i + 2 <= folded.size(); ++i) set(grams.pairs, pair(bytes + i));
    for (std::size_t i = 0; i + 4 <= folded.size(); ++i) set(grams.quads, quad(bytes + i));
    return grams;
}

MeetingSearchIndex::QueryGrams MeetingSearchIndex::QueryGrams::of(std::string_view folded) {
    QueryGrams grams;
    const auto* bytes = reinterpret_cast<const unsigned char*>(folded.data());
    for (std::size_t i = 0; i + 2 <= folded.size(); ++i) grams.pairs.push_back(Grams::pair(bytes + i));
    for (std::size_t i = 0; i + 4 <= folded.size(); ++i) grams.quads.push_back(Grams::quad(bytes + i));
    return grams;
}

// False proves the query absent; true proves nothing, since the grams may lie apart or a hash may
// collide, so `matches` still searches the text. A query without grams passes.
bool MeetingSearchIndex::QueryGrams::mayOccurIn(const Grams& grams) const {
    const auto has = [](const std::vector<std::uint64_t>& words, std::uint32_t bit) {
        return (words[bit / 64] >> (bit % 64) & 1) != 0;
    };
    for (const std::uint32_t bit : quads) {
        if (!has(grams.quads, bit)) return false;
    }
    for (const std::uint32_t bit : pairs) {
        if (!has(grams.pairs, bit)) return false;
    }
    return true;
}

MeetingSearchIndex::MeetingSearchIndex(Background background) : background_(std::move(background)) {}

MeetingSearchIndex::~MeetingSearchIndex() {
    // Set before the queue goes, so that work still waiting returns at once. The flag is shared
    // because work given to `background_` may outlive the index.
    stopped_->store(true);
    // The queue's thread ends once it has skipped what is still queued.
    queue_.reset();
}

void MeetingSearchIndex::useLocale(std::string_view locale) {
    if (locale == locale_) return;
    locale_ = std::string(locale);
    // Work already under way holds its own `Fold` and finishes into one that no entry refers to.
    // Clearing `query_` makes `matches` fold the next query in the new locale.
    entries_.clear();
    query_.clear();
    foldedQuery_.clear();
}

MeetingSearchIndex::Entry& MeetingSearchIndex::entry(const Meeting& meeting) {
    auto [found, added] = entries_.try_emplace(meeting.id);
    Entry& entry = found->second;
    if (added || entry.title != meeting.title) {
        entry.title = meeting.title;
        entry.foldedTitle = Text::searchFolded(meeting.title, locale_);
    }
    std::string summary = MeetingList::summarySearchText(meeting);
    if (added || entry.summary != summary) {
        // The fold has to come before the move, which leaves `summary` unspecified.
        entry.foldedSummary = Text::searchFolded(summary, locale_);
        entry.summary = std::move(summary);
    }
    if (added || !entry.stamp.stands(meeting)) {
        entry.stamp = ConversationStamp::of(meeting);
        // A changed conversation gets a new `Fold` instead of reusing the old one, which earlier
        // work may still be writing.
        auto fold = std::make_shared<Fold>();
        entry.conversation = fold;
        // The text is copied here on the main thread, so the worker touches neither the meeting
        // nor the index.
        auto work = [fold, text = conversationText(meeting), locale = locale_, stopped = stopped_] {
            if (stopped->load()) return;
            fold->text = Text::searchFolded(text, locale);
            fold->grams = Grams::of(fold->text);
            // Stored last, with release order: a reader that sees `done` also sees the finished
            // text and grams.
            fold->done.store(true, std::memory_order_release);
        };
        if (background_) {
            background_(std::move(work));
        } else {
            if (!queue_) queue_ = std::make_unique<SerialQueue>("meeting-search", QualityOfService::utility);
            queue_->async(std::move(work));
        }
    }
    return entry;
}

void MeetingSearchIndex::prepare(const std::vector<Meeting>& meetings, std::string_view locale) {
    useLocale(locale);
    std::unordered_set<Uuid> listed;
    for (const Meeting& meeting : meetings) {
        listed.insert(meeting.id);
        entry(meeting);
    }
    std::erase_if(entries_, [&](const auto& item) { return !listed.contains(item.first); });
}

bool MeetingSearchIndex::matches(const Meeting& meeting, std::string_view query, std::string_view locale) {
    useLocale(locale);
    // A search asks about many meetings with the same query, so its fold and grams are kept until
    // the query changes.
    if (query != query_) {
        query_ = std::string(query);
        foldedQuery_ = Text::searchFolded(query, locale_);
        queryGrams_ = QueryGrams::of(foldedQuery_);
    }
    if (foldedQuery_.empty()) return false;
    const Entry& found = entry(meeting);
    if (Text::foldedContains(found.foldedTitle, foldedQuery_)) return true;
    const Fold& conversation = *found.conversation;
    // Until `done` is seen, `text` and `grams` belong to the worker and must not be read; the
    // other branch searches the meeting's own transcript with the unfolded query.
    if (conversation.done.load(std::memory_order_acquire)) {
        if (queryGrams_.mayOccurIn(conversation.grams) && Text::foldedContains(conversation.text, foldedQuery_)) {
            return true;
        }
    } else if (Text::localizedStandardContains(meeting.transcriptText(), query, locale_)) {
        return true;
    }
    return Text::foldedContains(found.foldedSummary, foldedQuery_);
}

}  // namespace tovira
