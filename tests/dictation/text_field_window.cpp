/*
 * Runs the helper window program as a child process and answers questions about it from its
 * output. Each object sends that output to a log file of its own, and each query reads the whole
 * log again and picks the lines with one mark. Nothing is cached, so an answer can change from one
 * call to the next and callers ask again until it suits them.
 */
#include "dictation/text_field_window.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace tovira::testing {
namespace {

// A file that cannot be opened reads as empty, so asking before the child has written anything
// simply finds no lines.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of the complete lines "@<name> <value>" (or "@<name>") of `output`.
std::vector<std::string> values(const std::string& output, const std::string& name) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    const std::string mark = "@" + name;
    while (std::getline(lines, line)) {
        // getline reports the end of the file only when the last line lacks its newline. A
        // half-written "@window 12" is left for a later call and not taken for a whole id.
        if (lines.eof()) break;  // still being written
        if (line == mark) {
            found.emplace_back();
        } else if (line.starts_with(mark + " ")) {
            // The space after the mark keeps "clipboard" from matching "@clipboard-owned". For
            // "@text abc" the mark has 5 characters, so the value starts at index 6.
            found.push_back(line.substr(mark.size() + 1));
        }
    }
    return found;
}

// A log of its own for every program started, so none reads another's lines.
std::filesystem::path freshLog(const std::filesystem::path& folder, const std::string& stem) {
    // The count is shared by both stems: "text-field-1.log" may be followed by "clipboard-2.log".
    static std::atomic<int> started{0};
    const std::filesystem::path log = folder / (stem + "-" + std::to_string(++started) + ".log");
    // An earlier run may have left a file of this name, whose lines would pass for the new
    // program's until it starts writing.
    std::filesystem::remove(log);
    return log;
}

}  // namespace

// log_ is declared before process_, so the path is ready when the child is started with it.
TextFieldWindow::TextFieldWindow(const std::filesystem::path& folder, Options options)
    : log_(freshLog(folder, "text-field")) {
    std::vector<std::string> arguments{TOVIRA_TEXT_FIELD_WINDOW, "--title", options.title};
    if (options.clipboard) {
        arguments.insert(arguments.end(), {"--copy", *options.clipboard});
        // The hint belongs to a copy, so concealed has no effect without clipboard text.
        if (options.concealed) arguments.emplace_back("--concealed");
    }
    process_ = std::make_unique<ChildProcess>(std::move(arguments), std::map<std::string, std::string>{}, log_);
}

std::optional<std::uint32_t> TextFieldWindow::window() const {
    const std::vector<std::string> shown = said("window");
    if (shown.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(shown.front()));
}

bool TextFieldWindow::ownsClipboard() const { return !said("clipboard-owned").empty(); }

std::vector<std::string> TextFieldWindow::texts() const { return said("text"); }

std::string TextFieldWindow::text() const {
    const std::vector<std::string> all = said("text");
    // Empty both before the first change and after the field was cleared; texts() tells the two
    // apart.
    return all.empty() ? std::string() : all.back();
}

std::string TextFieldWindow::output() const { return readFile(log_); }

std::vector<std::string> TextFieldWindow::said(const std::string& name) const { return values(output(), name); }

ClipboardRead::ClipboardRead(const std::filesystem::path& folder) : log_(freshLog(folder, "clipboard")) {
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{TOVIRA_TEXT_FIELD_WINDOW, "--read-clipboard"},
                                              std::map<std::string, std::string>{}, log_);
}

// No value means the line is not there yet; an empty clipboard gives an empty string.
std::optional<std::string> ClipboardRead::text() const {
    const std::vector<std::string> read = values(readFile(log_), "clipboard");
    if (read.empty()) return std::nullopt;
    return read.front();
}

// Also false while the line is still missing, so the answer counts only once isDone() is true.
bool ClipboardRead::concealed() const {
    const std::vector<std::string> read = values(readFile(log_), "concealed");
    return !read.empty() && read.front() == "1";
}

}  // namespace tovira::testing
