/*
 * Checks by hand whether a text is a usable web address, and builds hub addresses by joining
 * strings. The two halves are independent: the builders do not validate their result.
 */
#include "models/hub_url.h"

#include <cctype>

namespace tovira {
namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "%" is left out on purpose of this set, because isValidURL() handles escapes before it asks
// here.
bool isURLCharacter(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) return true;
    constexpr std::string_view others = "-._~!$&'()*+,;=:@/?#[]";
    return others.find(c) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isValidURL(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must exist, so a text ending in "%4" fails. The loop's own step then
            // moves past the second digit.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!isURLCharacter(text[i])) {
            return false;
        }
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = text.substr(0, colon);
    if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) return false;
    const std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    // Without a delimiter the count is huge and substr() stops at the end. For "//u@h:80/x" the
    // authority is "u@h:80", then "h:80" without the user part, and the host is "h".
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A port may follow the host; an IPv6 host stands in brackets.
    const std::string_view host =
        !authority.empty() && authority.front() == '[' ? authority : authority.substr(0, authority.find(':'));
    return !host.empty();
}

std::string hubSourceURL(std::string_view hubBaseUrl, std::string_view repository) {
    std::string url(hubBaseUrl);
    url += repository;
    return url;
}

// Parts "b/", "r", "v" and "p" give "b/r/resolve/v/p".
std::string hubResolveURL(std::string_view hubBaseUrl, std::string_view repository, std::string_view revision,
                          std::string_view path) {
    std::string url = hubSourceURL(hubBaseUrl, repository);
    url += "/resolve/";
    url += revision;
    url += '/';
    url += path;
    return url;
}

}  // namespace tovira
