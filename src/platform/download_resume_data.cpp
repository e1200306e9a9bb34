/*
 * Treats a partial download's path as something owned: the object with a non-empty partialFile_
 * deletes that file when destroyed or assigned over, unless release() or a move took the path
 * first.
 */
#include "platform/download_resume_data.h"

#include <unistd.h>

#include <utility>

namespace tovira {

DownloadResumeData::DownloadResumeData(DownloadRequest request, std::filesystem::path partialFile,
                                       std::int64_t offset, std::optional<std::string> validator)
    : request_(std::move(request)),
      partialFile_(std::move(partialFile)),
      offset_(offset),
      validator_(std::move(validator)) {}

DownloadResumeData::~DownloadResumeData() { discard(); }

// A moved-from path need not be empty, so exchange clears it; otherwise other's destructor could
// unlink the file now owned here.
DownloadResumeData::DownloadResumeData(DownloadResumeData&& other) noexcept
    : request_(std::move(other.request_)),
      partialFile_(std::exchange(other.partialFile_, {})),
      offset_(other.offset_),
      validator_(std::move(other.validator_)) {}

DownloadResumeData& DownloadResumeData::operator=(DownloadResumeData&& other) noexcept {
    // Without this check, self-assignment would delete the object's own file.
    if (this != &other) {
        discard();
        request_ = std::move(other.request_);
        partialFile_ = std::exchange(other.partialFile_, {});
        offset_ = other.offset_;
        validator_ = std::move(other.validator_);
    }
    return *this;
}

std::filesystem::path DownloadResumeData::release() { return std::exchange(partialFile_, {}); }

void DownloadResumeData::discard() noexcept {
    if (!partialFile_.empty()) ::unlink(partialFile_.c_str());
    partialFile_.clear();
}

}  // namespace tovira
