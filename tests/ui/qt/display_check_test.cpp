#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>

#include "qt_fixture.h"
#include "ui/qt/display_check.h"

namespace tovira::qt::testing {
namespace {

Environment environment(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// A local X server's socket, listened on in the abstract namespace.
class FakeXSocket {
public:
    explicit FakeXSocket(const std::string& number) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + number;
        std::memcpy(address.sun_path + 1, path.c_str(), path.size());
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0 &&
                 listen(fd_, 1) == 0;
    }
    ~FakeXSocket() { close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(DisplayCheckTest, SaysWhyThereIsNoDisplayInOneLine) {
    FakeXSocket listening("4173");
    ASSERT_TRUE(listening.bound());
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {{}, "cannot open windows: no display (DISPLAY is not set)"},
        {{{"DISPLAY", ""}}, "cannot open windows: no display (DISPLAY is not set)"},
        {{{"DISPLAY", ":4174"}}, "cannot open windows: no X server listens on the display :4174"},
        {{{"DISPLAY", ":4173"}}, std::nullopt},
        {{{"DISPLAY", ":4173.0"}}, std::nullopt},
        {{{"DISPLAY", ":x"}}, "cannot open windows: DISPLAY :x is not a display name"},
        // Another host is taken on trust; another Qt platform needs no X.
        {{{"DISPLAY", "build-host:0"}}, std::nullopt},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
        {{{"QT_QPA_PLATFORM", "xcb"}}, "cannot open windows: no display (DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        const auto missing = missingDisplay(environment(c.environment));
        EXPECT_EQ(missing, c.missing) << (c.environment.empty() ? "(empty)" : c.environment.begin()->second);
        if (missing) {
            EXPECT_EQ(missing->find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tovira::qt::testing
