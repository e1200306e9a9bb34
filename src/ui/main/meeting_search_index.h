#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/serial_queue.h"
#include "base/uuid.h"
#include "records/meeting.h"

namespace tovira {

// The sidebar search's folded texts, kept per meeting: its title, its
// conversation as edited and its summary, each folded once for each change
// of that text, so that a keystroke only compares bytes. A conversation is
// folded in the background (a long library takes seconds); until its fold
// is done the meeting is searched directly, so the answers never differ
// from Text::localizedStandardContains over the texts themselves.
//
// Lives on the main thread; only the folding work runs elsewhere.
class MeetingSearchIndex {
public:
    // Runs a conversation's folding; by default on a low-priority queue of
    // the index's own.
    using Background = std::function<void(std::function<void()>)>;

    explicit MeetingSearchIndex(Background background = {});
    ~MeetingSearchIndex();
    MeetingSearchIndex(const MeetingSearchIndex&) = delete;
    MeetingSearchIndex& operator=(const MeetingSearchIndex&) = delete;

    // Starts folding what has changed among these meetings, so that a first
    // keystroke finds it done, and forgets the meetings no longer listed.
    void prepare(const std::vector<Meeting>& meetings, std::string_view locale);

    // Whether the meeting holds `query` in its title, conversation or
    // summary, ignoring case and diacritics as `locale` folds them.
    bool matches(const Meeting& meeting, std::string_view query, std::string_view locale);

private:
    // What the conversation's fold was made from; a change of any of it
    // makes the fold stale.
    struct ConversationStamp {
        std::int64_t textRevision = 0;
        std::size_t segments = 0;
        std::size_t bytes = 0;
        std::map<std::string, std::string> overrides;

        static ConversationStamp of(const Meeting& meeting);
        bool stands(const Meeting& meeting) const;
    };
    // Which byte sequences of a folded text occur in it: every pair of
    // bytes exactly, runs of four hashed. A text lacking one of a query's
    // is passed over without reading it.
    struct Grams {
        static constexpr std::size_t bits = 1 << 16;
        std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>(bits / 64);
        std::vector<std::uint64_t> quads = std::vector<std::uint64_t>(bits / 64);

        static std::uint32_t pair(const unsigned char* bytes);
        static std::uint32_t quad(const unsigned char* bytes);
        static Grams of(std::string_view folded);
    };
    // The grams a query's fold needs; none for a single byte.
    struct QueryGrams {
        std::vector<std::uint32_t> pairs;
        std::vector<std::uint32_t> quads;

        static QueryGrams of(std::string_view folded);
        bool mayOccurIn(const Grams& grams) const;
    };
    // A conversation's fold, written once by the background work.
    struct Fold {
        std::atomic<bool> done = false;
        std::string text;
        Grams grams;
    };
    struct Entry {
        std::string title;
        std::string foldedTitle;
        std::string summary;
        std::string foldedSummary;
        ConversationStamp stamp;
        std::shared_ptr<Fold> conversation;
    };

    // The meeting's entry with its short texts folded afresh where they
    // changed and its conversation's fold started where that changed.
    Entry& entry(const Meeting& meeting);
    void useLocale(std::string_view locale);

    Background background_;
    std::unique_ptr<SerialQueue> queue_;
    // Tells work still queued that nobody waits for it.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    std::string locale_;
    std::unordered_map<Uuid, Entry> entries_;
    std::string query_;
    std::string foldedQuery_;
    QueryGrams queryGrams_;
};

}  // namespace tovira
