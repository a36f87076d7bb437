#pragma once

// The results the small dialogs close with (exec()'s answer), numbered as their
// callers compare them: OK is QDialog::Accepted.
namespace ModalResult {
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrContinue = 11;
} // namespace ModalResult
