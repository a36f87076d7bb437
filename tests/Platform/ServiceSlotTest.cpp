#include "Platform/zkServiceSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

struct IService
{
    virtual ~IService() = default;
};

struct TService final : IService
{};

TEST(ServiceSlot, NestedRegistrationsPutBackTheOneBefore)
{
    TServiceSlot<IService> slot;
    TService outer, inner;
    EXPECT_EQ(slot.Current(), nullptr);
    {
        TScopedService first(slot, &outer);
        EXPECT_EQ(slot.Current(), &outer);
        {
            TScopedService second(slot, &inner);
            EXPECT_EQ(slot.Current(), &inner);
            {
                // A null registration hides the service below it.
                TScopedService none(slot, nullptr);
                EXPECT_EQ(slot.Current(), nullptr);
            }
            EXPECT_EQ(slot.Current(), &inner);
        }
        EXPECT_EQ(slot.Current(), &outer);
    }
    EXPECT_EQ(slot.Current(), nullptr);
}

TEST(ServiceSlot, ARegistrationEndingOutOfOrderLeavesTheLatestOneCurrent)
{
    // Each case ends two of the three registrations (made a, b, c) in the given order.
    const struct
    {
        int First, Second;
        int After[2]; // current after each end: 0 none, else 1 + index of the service
    } cases[] = {
        {2, 1, {2, 1}}, // in order
        {1, 2, {3, 1}}, // the middle one first
        {0, 2, {3, 2}}, // the bottom one first
        {0, 1, {3, 3}},
    };
    for (const auto &c : cases) {
        TServiceSlot<IService> slot;
        TService services[3];
        std::optional<TScopedService<IService>> scopes[3];
        for (int i = 0; i < 3; ++i)
            scopes[i].emplace(slot, &services[i]);
        const auto current = [&] {
            for (int i = 0; i < 3; ++i)
                if (slot.Current() == &services[i])
                    return i + 1;
            return 0;
        };
        scopes[c.First].reset();
        EXPECT_EQ(current(), c.After[0]) << c.First << c.Second;
        scopes[c.Second].reset();
        EXPECT_EQ(current(), c.After[1]) << c.First << c.Second;
        for (auto &scope : scopes)
            scope.reset();
        EXPECT_EQ(slot.Current(), nullptr) << c.First << c.Second;
    }
}

} // namespace
