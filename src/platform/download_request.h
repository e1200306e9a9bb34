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
    // Where the file's bytes land while they arrive, on the volume of its
    // destination, so that handing the finished file over is a rename. The
    // bytes an earlier transfer left there, in this run or an earlier one,
    // are gone on from: the rest is asked for from their length.
    std::filesystem::path partialFile;
};

}  // namespace tovira
