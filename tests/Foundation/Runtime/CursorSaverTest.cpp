/*
 * Checks that a TCursorSaver sets a cursor through the registered service and, when destroyed,
 * puts back the one it replaced. A recording service registers itself for its lifetime and logs
 * the cursors it is given, so whole sequences can be compared.
 */
#include "Foundation/Vocabulary/zkTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingCursorService final : public ICursorService
{
public:
    TCursor Cursor() const override { return Current; }
    void SetCursor(TCursor ACursor) override
    {
        Current = ACursor;
        Set.push_back(ACursor);
    }

    TCursor Current = Qt::ArrowCursor;
    std::vector<TCursor> Set;

private:
    // Declared last, so it is undone first: the service is reachable only while Current and Set
    // exist.
    TScopedService<ICursorService> FRegistration{CursorServiceSlot(), this};
};

TEST(CursorSaver, WithoutServiceDoesNothing)
{
    ASSERT_EQ(CursorService(), nullptr);
    TCursorSaver saver(Qt::WaitCursor);
    EXPECT_EQ(CursorService(), nullptr);
}

TEST(CursorSaver, NestedSaversRestoreWhatTheyReplaced)
{
    RecordingCursorService service;
    service.Current = Qt::IBeamCursor;
    {
        TCursorSaver outer(Qt::WaitCursor);
        EXPECT_EQ(service.Current, Qt::WaitCursor);
        {
            std::unique_ptr<ICursorSaver> inner = TCursorSaver::Create(Qt::BusyCursor);
            EXPECT_EQ(service.Current, Qt::BusyCursor);
        }
        EXPECT_EQ(service.Current, Qt::WaitCursor);
    }
    EXPECT_EQ(service.Current, Qt::IBeamCursor);
    // Two changes going in, two restores coming out. The initial I-beam was assigned straight to
    // Current and so is not recorded.
    EXPECT_EQ(service.Set, (std::vector<TCursor>{Qt::WaitCursor, Qt::BusyCursor, Qt::WaitCursor, Qt::IBeamCursor}));
}

TEST(CursorSaver, ServiceGoneBeforeTheSaverIsNotCalled)
{
    std::unique_ptr<ICursorSaver> saver;
    {
        RecordingCursorService service;
        saver = TCursorSaver::Create();
        EXPECT_EQ(service.Current, Qt::WaitCursor);
    }
    saver.reset(); // must not reach the freed service
    EXPECT_EQ(CursorService(), nullptr);
}

} // namespace
