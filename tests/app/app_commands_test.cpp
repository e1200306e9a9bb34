/*
 * Checks which menu items AppCommands builds with and without an update framework, and runs the
 * first item of each list to see that its action arrives. Titles are compared as whole lists, so
 * their order and any extra item count too.
 */
#include "app/app_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_update_framework.h"

namespace tovira {
namespace {

std::vector<std::string> titles(const std::vector<kit::MenuItem>& items) {
    std::vector<std::string> found;
    for (const kit::MenuItem& item : items) found.push_back(item.title);
    return found;
}

TEST(AppCommandsTest, TheUpdateCheckIsOfferedOnlyWhereTheBuildHasAnUpdater) {
    int tours = 0;
    // The null framework is what makes this an updater with nothing to offer.
    Updater withoutFeed(nullptr, [] { return false; }, {});
    const std::vector<kit::MenuItem> plain = AppCommands{withoutFeed, [&] { ++tours; }}.body();
    EXPECT_EQ(titles(plain), std::vector<std::string>{"Показати знайомство…"});
    plain.front().action();
    EXPECT_EQ(tours, 1);

    // Declared before the updater that is given its address, so it is destroyed after it.
    FakeUpdateFramework framework;
    Updater withFeed(&framework, [] { return false; }, {});
    const std::vector<kit::MenuItem> items = AppCommands{withFeed, [&] { ++tours; }}.body();
    // Ends the test on a mismatch, since the front item is run next and must be the update check.
    ASSERT_EQ(titles(items), (std::vector<std::string>{"Перевірити оновлення…", "Показати знайомство…"}));
    items.front().action();
    EXPECT_EQ(framework.checks, 1);
}

}  // namespace
}  // namespace tovira
