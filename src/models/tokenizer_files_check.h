#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace tovira {

// A summary model's tokenizer could not be loaded from its folder.
class TokenizerLoadError : public std::exception {
public:
    // `file` is the tokenizer file at fault; `reason` says how, in English, for the log.
    TokenizerLoadError(std::string file, std::string reason);

    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

    // The message for the user, localized.
    std::string description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string file_;
    std::string reason_;
    std::string what_;
};

// Loads what a downloaded summary package's tokenizer needs, as far as
// proving that it loads: "tokenizer.json" is a JSON object whose "model"
// holds a non-empty vocabulary ("vocab": an object of tokens, or a list of
// them), and "tokenizer_config.json" is a JSON object. Throws
// TokenizerLoadError naming the first file that is missing, unreadable or
// not of that form.
void checkTokenizerFiles(const std::filesystem::path& folder);

}  // namespace tovira
