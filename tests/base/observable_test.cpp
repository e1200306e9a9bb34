/*
 * Checks how changes and events reach their listeners. An Observable tells its observers about a
 * new value, a Signal passes what is emitted to its slots, and both hand back a connection that
 * decides how long the listener is kept. The tests hold that connection in a local variable,
 * because its destruction ends the listening. Each records calls locally and compares them
 * straight afterwards, so delivery has to happen before the changing call returns.
 */
#include "base/observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovira {
namespace {

TEST(ObservableTest, NotifiesOnlyWhenTheValueChanges) {
    Observable<std::string> title("Нарада");
    std::vector<std::string> heard;
    auto connection = title.observe([&](const std::string& value) { heard.push_back(value); });
    EXPECT_FALSE(title.set("Нарада"));
    EXPECT_TRUE(title.set("Планування"));
    EXPECT_FALSE(title.set("Планування"));
    EXPECT_EQ(heard, (std::vector<std::string>{"Планування"}));
    EXPECT_EQ(*title, "Планування");
}

TEST(ObservableTest, PublishAndModifyTellEveryChangeAsMade) {
    Observable<std::vector<int>> readings({1});
    std::vector<std::vector<int>> heard;
    auto connection = readings.observe([&](const std::vector<int>& value) { heard.push_back(value); });
    // Publishing {1} over an equal {1} is still heard, where set would return false and stay
    // silent.
    readings.publish({1});
    readings.modify([](std::vector<int>& value) { value.push_back(2); });
    EXPECT_EQ(heard, (std::vector<std::vector<int>>{{1}, {1, 2}}));
    EXPECT_EQ(*readings, (std::vector<int>{1, 2}));
}

TEST(ObservableTest, CutConnectionHearsNothing) {
    Observable<int> count(0);
    int calls = 0;
    {
        auto connection = count.observe([&](int) { ++calls; });
        count.set(1);
    }
    count.set(2);
    EXPECT_EQ(calls, 1);
}

TEST(SignalTest, SlotMayDisconnectAnotherDuringEmission) {
    Signal<int> signal;
    std::vector<std::string> calls;
    Connection second;
    // The slot captures second by reference because that connection is assigned after this slot is
    // made. Slots run in connection order, so the cut comes before the other slot's turn in the
    // same emission.
    auto first = signal.connect([&](int) {
        calls.push_back("first");
        second.disconnect();
    });
    second = signal.connect([&](int) { calls.push_back("second"); });
    signal.emit(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_EQ(signal.slotCount(), 1u);
}

TEST(SignalTest, ConnectionMayOutliveTheSignal) {
    Connection connection;
    {
        auto signal = std::make_unique<Signal<>>();
        connection = signal->connect([] {});
    }
    // The signal is already destroyed here, so disconnecting must not reach back into it.
    connection.disconnect();
    EXPECT_FALSE(connection.connected());
}

}  // namespace
}  // namespace tovira
