#include "llm/streaming_detokenizer.h"

#include <algorithm>
#include <span>

namespace tovira {

std::string StreamingDetokenizer::add(TokenId token) {
    tokens_.push_back(token);
    return newText(false);
}

std::string StreamingDetokenizer::finish() { return newText(true); }

std::string StreamingDetokenizer::newText(bool final) {
    const std::span<const TokenId> all(tokens_);
    const std::string before = tokenizer_.decode(all.subspan(prefixOffset_, readOffset_ - prefixOffset_), false);
    const std::string now = tokenizer_.decode(all.subspan(prefixOffset_), false);
    if (now.size() <= before.size()) return {};
    if (!final && now.ends_with("\uFFFD")) return {};
    // The new decoding normally extends the old one; where the decoder
    // rewrote the earlier text, what follows the common part is new.
    const std::size_t common =
        now.starts_with(before)
            ? before.size()
            : static_cast<std::size_t>(std::mismatch(before.begin(), before.end(), now.begin()).first - before.begin());
    prefixOffset_ = readOffset_;
    readOffset_ = tokens_.size();
    return now.substr(common);
}

}  // namespace tovira
