#pragma once

#include "Foundation/Vocabulary/zkTypes.h"

// The wait cursor of TCursorSaver on the screen: one application override
// cursor, changed while it is up and removed when the arrow comes back.
class TQtCursorService final : public ICursorService
{
public:
    TQtCursorService() = default;
    ~TQtCursorService() override;
    TQtCursorService(const TQtCursorService &) = delete;
    TQtCursorService &operator=(const TQtCursorService &) = delete;

    TCursor Cursor() const override;
    void SetCursor(TCursor ACursor) override;

private:
    bool FOverride = false;
};
