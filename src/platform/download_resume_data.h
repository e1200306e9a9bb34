#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/download_request.h"

namespace tovira {

// What a broken transfer leaves to go on from: the bytes received so far, in
// a partial file. Handing it to the transport continues the transfer from
// there with a Range request; dropping it deletes the partial file.
class DownloadResumeData {
public:
    // `validator` is the answer's ETag or Last-Modified, sent back as If-Range
    // so that a file changed on the server is fetched whole, not spliced.
    DownloadResumeData(DownloadRequest request, std::filesystem::path partialFile, std::int64_t offset,
                       std::optional<std::string> validator);
    ~DownloadResumeData();
    DownloadResumeData(DownloadResumeData&& other) noexcept;
    DownloadResumeData& operator=(DownloadResumeData&& other) noexcept;
    DownloadResumeData(const DownloadResumeData&) = delete;
    DownloadResumeData& operator=(const DownloadResumeData&) = delete;

    const DownloadRequest& request() const { return request_; }
    const std::filesystem::path& partialFile() const { return partialFile_; }
    // The bytes the partial file holds.
    std::int64_t offset() const { return offset_; }
    const std::optional<std::string>& validator() const { return validator_; }

    // Takes the partial file over: it is no longer deleted with this value.
    std::filesystem::path release();

private:
    void discard() noexcept;

    DownloadRequest request_;
    std::filesystem::path partialFile_;
    std::int64_t offset_;
    std::optional<std::string> validator_;
};

}  // namespace tovira
