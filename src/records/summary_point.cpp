/*
 * Compares summary points and joins four lists of them into one.
 */
#include "records/summary_point.h"

#include "records/text_equality.h"

namespace tovira {

bool operator==(const SummaryPoint& a, const SummaryPoint& b) {
    return a.id == b.id && sameText(a.text, b.text) && a.sourceSegmentIDs == b.sourceSegmentIDs &&
           sameOptionalText(a.evidenceQuote, b.evidenceQuote) && a.isDone == b.isDone;
}

// Keeps the order a, b, c, d and any duplicates; the inputs stay unchanged.
std::vector<SummaryPoint> concatPointLists(const std::vector<SummaryPoint>& a, const std::vector<SummaryPoint>& b,
                                           const std::vector<SummaryPoint>& c, const std::vector<SummaryPoint>& d) {
    std::vector<SummaryPoint> all;
    all.reserve(a.size() + b.size() + c.size() + d.size());
    // Looping over pointers avoids copying the four lists into the initializer list.
    for (const auto* list : {&a, &b, &c, &d}) all.insert(all.end(), list->begin(), list->end());
    return all;
}

}  // namespace tovira
