#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/download_request.h"

namespace tovira {

// What a broken transfer leaves to go on from: its request, whose partial
// file holds the bytes received so far, and the answer's validator.
class DownloadResumeData {
public:
    // `validator` is the answer's ETag or Last-Modified, sent back as If-Range
    // so that a file changed on the server is fetched whole, not spliced.
    DownloadResumeData(DownloadRequest request, std::int64_t offset, std::optional<std::string> validator)
        : request_(std::move(request)), offset_(offset), validator_(std::move(validator)) {}

    const DownloadRequest& request() const { return request_; }
    // The bytes the partial file holds.
    std::int64_t offset() const { return offset_; }
    const std::optional<std::string>& validator() const { return validator_; }

private:
    DownloadRequest request_;
    std::int64_t offset_;
    std::optional<std::string> validator_;
};

}  // namespace tovira
