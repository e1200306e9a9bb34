#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovira::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the value goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `bytes` to `relative` (creating folders on the way) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    // The whole content of a file.
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
};

}  // namespace tovira::testing
