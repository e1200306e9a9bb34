// The focused text field over the accessibility bus.

#include "platform/linux/desktop/atspi_focus.h"

#include <gtest/gtest.h>

#include <string>

namespace tovira {
namespace {

TEST(AtspiFocusTest, WithoutASessionBusThereIsNoFocusedElement) {
    const AtspiFocus focus([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(focus.read(0.2), std::nullopt);
}

}  // namespace
}  // namespace tovira
