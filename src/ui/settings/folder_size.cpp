#include "ui/settings/folder_size.h"

#include <fts.h>
#include <sys/stat.h>

namespace tovira {

std::int64_t folderSize(const std::filesystem::path& folder, const CancelToken* cancel) {
    std::string root = folder.string();
    char* roots[] = {root.data(), nullptr};
    // Physical: links inside are reported as links, never followed; the
    // folder itself may be one.
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!walk) return 0;
    std::int64_t total = 0;
    while (FTSENT* entry = ::fts_read(walk)) {
        if (cancel && cancel->isCancelled()) break;
        // st_blocks counts 512-byte units whatever the file system's block size.
        if (entry->fts_info == FTS_F) total += static_cast<std::int64_t>(entry->fts_statp->st_blocks) * 512;
    }
    ::fts_close(walk);
    return total;
}

}  // namespace tovira
