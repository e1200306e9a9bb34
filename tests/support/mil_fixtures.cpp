/*
 * Builds the fixture folder on demand and returns its path, building again when the tool's bytes
 * no longer match the recorded stamp. Each call takes an exclusive lock, compares stamps and runs
 * the tool only on a mismatch, so a process that had to wait finds the work done.
 */
#include "support/mil_fixtures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tovira::testing {
namespace {

std::string stampOf(const std::filesystem::path& tool) {
    std::ifstream in(tool, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return std::to_string(std::hash<std::string>{}(content.str()));
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

std::filesystem::path milFixtures() {
    const std::filesystem::path root = TOVIRA_MIL_FIXTURES;
    const std::filesystem::path tool = TOVIRA_MIL_FIXTURE_TOOL;
    std::filesystem::create_directories(root.parent_path());
    // The lock file lies beside the folder, because remove_all below would delete one kept inside
    // it.
    const auto lockFile = root.string() + ".lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lockFile);
    const std::string stamp = stampOf(tool);
    // A missing stamp reads as an empty string, which equals no hash, so a first run builds too.
    if (readFile(root / "stamp") != stamp) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const std::string command = std::string("'") + TOVIRA_PYTHON3 + "' '" + tool.string() + "' '" + root.string() + "'";
        if (std::system(command.c_str()) != 0) {
            ::close(lock);
            throw std::runtime_error("the fixture tool failed: " + command);
        }
        // Written last: a failed run leaves no stamp, and the next call starts over.
        std::ofstream(root / "stamp", std::ios::binary) << stamp;
    }
    ::close(lock);
    return root;
}

}  // namespace tovira::testing
