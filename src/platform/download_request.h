#pragma once

#include <filesystem>
#include <string>

namespace tovira {

// One file to fetch over HTTP(S).
struct DownloadRequest {
    std::string url;
    // A transfer that connects or receives nothing for this long fails with timedOut.
    double timeoutSeconds = 60;
    // Whether the transfer may run over a metered connection.
    bool allowsExpensiveNetworkAccess = false;
    // Where the bytes land while they arrive. On the volume of the file's
    // destination, so handing the finished file over is a rename, not a copy.
    std::filesystem::path temporaryFolder;
};

}  // namespace tovira
