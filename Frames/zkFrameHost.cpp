/*
 * Keeps the links through which frames reach the main window, the dashboard and the filter editor
 * without including them: slots for the living objects, factories for those made on demand.
 */
#include "Frames/zkFrameHost.h"

#include "Controls/GUI.Buttons.h"

#include <QAbstractButton>

IFrameHost *FrameHost()
{
    return FrameHostSlot().Current();
}

TServiceSlot<IFrameHost> &FrameHostSlot()
{
    // Built on the first call, so code that runs during static initialisation can already use it.
    static TServiceSlot<IFrameHost> slot;
    return slot;
}

namespace {

TFiltersRatiosEditorFactory &EditorFactory()
{
    static TFiltersRatiosEditorFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<IFiltersRatiosEditor> CreateFiltersRatiosEditor(QWidget *AOwner)
{
    // An empty std::function must not be called, so it is tested first.
    return EditorFactory() ? EditorFactory()(AOwner) : nullptr;
}

void SetFiltersRatiosEditorFactory(TFiltersRatiosEditorFactory AFactory)
{
    EditorFactory() = std::move(AFactory);
}

IDashboardWindow *DashboardWindow()
{
    return DashboardWindowSlot().Current();
}

TServiceSlot<IDashboardWindow> &DashboardWindowSlot()
{
    static TServiceSlot<IDashboardWindow> slot;
    return slot;
}

namespace {

TDashboardFactory &DashboardFactory()
{
    static TDashboardFactory factory;
    return factory;
}

} // namespace

IDashboardWindow *GetOrCreateDashboard(QWidget *AOwner)
{
    if (IDashboardWindow *existing = DashboardWindow())
        return existing;
    // The new window is not stored here; later calls find it only once it is in the slot.
    return DashboardFactory() ? DashboardFactory()(AOwner) : nullptr;
}

void SetDashboardFactory(TDashboardFactory AFactory)
{
    DashboardFactory() = std::move(AFactory);
}

void SetButtonsStaysPressed(const QList<QAbstractButton *> &AButtons)
{
    for (QAbstractButton *button : AButtons) {
        // The cast gives null for a null entry too, which the second test then skips.
        if (auto *styled = qobject_cast<TUICustomButton *>(button))
            styled->SetStaysPressed(true);
        else if (button)
            button->setCheckable(true);
    }
}
