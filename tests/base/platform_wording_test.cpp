// The interface's texts are written as the other platform's interface words
// them and keep that wording as their key; the Linux wording is data in the
// Ukrainian string table. A text that names that platform's things (its
// name, its keys, its settings, its file manager) and has no entry there
// reaches the user as written, wrong on Linux. This walks every text the
// code looks up and holds each such one against the table.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

fs::path sourceDir() {
    const char* dir = std::getenv("TOVIRA_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::current_path();
}

// One looked-up text: its key, as the program sees it, and where it stands.
struct LookedUp {
    std::string key;
    std::string place;
};

// The literal at `at` (after any blanks), its escapes resolved, and where it
// ends; none when no literal starts there.
std::optional<std::pair<std::string, std::size_t>> literalAt(const std::string& code, std::size_t at) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    if (at >= code.size() || code[at] != '"') return std::nullopt;
    std::string text;
    for (std::size_t i = at + 1; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') return std::pair(text, i + 1);
        if (c != '\\' || i + 1 >= code.size()) {
            text += c;
            continue;
        }
        const char escaped = code[++i];
        switch (escaped) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        default: text += escaped; break;
        }
    }
    return std::nullopt;
}

// Every `localized("…" "…", …)` of the sources under `root`, its adjacent
// literals joined as the compiler joins them. Calls on a variable are not
// texts of their own and are left out, as are calls in line comments.
std::vector<LookedUp> lookedUpTexts(const fs::path& root) {
    std::vector<LookedUp> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& file = entry.path();
        if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")) continue;
        const std::string code = Files::read(file);
        const std::string call = "localized(";
        for (std::size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_')) continue;
            const std::size_t lineStart = code.rfind('\n', at) == std::string::npos ? 0 : code.rfind('\n', at) + 1;
            if (code.substr(lineStart, at - lineStart).find("//") != std::string::npos) continue;
            std::string key;
            std::size_t next = at + call.size();
            bool any = false;
            while (const auto literal = literalAt(code, next)) {
                key += literal->first;
                next = literal->second;
                any = true;
            }
            if (any) found.push_back({key, fs::relative(file, root.parent_path()).string()});
        }
    }
    return found;
}

// What only the other platform has: its name, its Command and Option keys,
// its settings application, its file manager and its dock.
bool namesTheOtherPlatform(const std::string& text) {
    static const std::regex words(R"((^|[^A-Za-z])(Mac|macOS|Finder|Dock)([^A-Za-z]|$)|⌘|⌥|Системн)");
    return std::regex_search(text, words);
}

TEST(PlatformWordingTest, EveryLookedUpTextThatNamesTheOtherPlatformHasItsLinuxWording) {
    const fs::path source = sourceDir() / "src";
    ASSERT_TRUE(fs::is_directory(source)) << source << " (ctest names the source tree in TOVIRA_SOURCE_DIR)";
    const Json table = parseJson(Files::read(sourceDir() / "resources" / "strings" / "uk.json"));
    std::map<std::string, std::string> linux;
    for (const auto& [key, value] : table.asObject()) linux[key] = value.asString();

    const std::vector<LookedUp> texts = lookedUpTexts(source);
    ASSERT_FALSE(texts.empty()) << "no localized text found under " << source;
    for (const LookedUp& text : texts) {
        if (!namesTheOtherPlatform(text.key)) continue;
        EXPECT_TRUE(linux.contains(text.key)) << text.place << ": \"" << text.key << "\" has no Linux wording in uk.json";
    }
    // The table's own wording is Linux's.
    for (const auto& [key, value] : linux) {
        EXPECT_FALSE(namesTheOtherPlatform(value)) << "uk.json words \"" << key << "\" as \"" << value << "\"";
    }
}

TEST(PlatformWordingTest, TheWalkReadsJoinedLiteralsAndTheirEscapes) {
    const testing::TempDir folder;
    folder.write("src/sample.cpp",
                 "auto a = localized(\"Усе на цьому \"\n    \"Mac\");\n"
                 "auto b = localized(\"Рядок\\nдругий \\\"Dock\\\"\", count);\n"
                 "auto c = localized(variable);\n"
                 "// localized(\"у коментарі Mac\")\n"
                 "auto d = notlocalized(\"Finder\");\n");
    const std::vector<LookedUp> texts = lookedUpTexts(folder / "src");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].key, "Усе на цьому Mac");
    EXPECT_EQ(texts[1].key, "Рядок\nдругий \"Dock\"");
    EXPECT_TRUE(namesTheOtherPlatform(texts[0].key));
    EXPECT_TRUE(namesTheOtherPlatform("правий ⌘"));
    EXPECT_TRUE(namesTheOtherPlatform("у Системних параметрах → Звук"));
    EXPECT_FALSE(namesTheOtherPlatform("Machine, Dockerfile, macro"));
}

}  // namespace
}  // namespace tovira
