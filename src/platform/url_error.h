#pragma once

#include <exception>
#include <string>

namespace tovira {

// Why a transfer of the download layer failed. The description is what the
// user reads when a model download fails; the detail, for the log, is what
// the network library said.
class URLError : public std::exception {
public:
    enum class Code {
        unknown,
        cancelled,
        badURL,
        unsupportedURL,
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        // A finished transfer whose answer was not a success (a status outside 200 to 299).
        badServerResponse,
        secureConnectionFailed,
        serverCertificateUntrusted,
        tooManyRedirects,
        cannotWriteToFile,
        // The connection is metered and the transfer may not use one.
        dataNotAllowed,
    };

    explicit URLError(Code code, std::string detail = {});

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }

    // The message for the user, localized.
    std::string description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Code code_;
    std::string detail_;
    std::string what_;
};

}  // namespace tovira
