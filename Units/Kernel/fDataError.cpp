/*
 * Asks the user about one unreadable cell: the form carries the texts out to the registered view
 * and the chosen button back.
 */
#include "Kernel/fDataError.h"

#include "Foundation/Vocabulary/FMX.Translation.h"

namespace {

class TClosingDataErrorView final : public IDataErrorView
{
public:
    // Touches nothing, so Result() still holds the initial erCancel.
    void ShowModal(TfmDataError &) override {}
};

// Without a translator, or when none is needed, the text comes back unchanged.
QString Translated(const QString &AText)
{
    const TTranslate *t = Translator();
    return t && t->IsNeedTranslate() ? t->Text(AText) : AText;
}

} // namespace

IDataErrorView &DataErrorView()
{
    static TClosingDataErrorView closing;
    IDataErrorView *view = DataErrorViewSlot().Current();
    return view ? *view : closing;
}

TServiceSlot<IDataErrorView> &DataErrorViewSlot()
{
    // Built on the first call, so registering a view during static initialisation of another unit
    // still finds a constructed slot.
    static TServiceSlot<IDataErrorView> slot;
    return slot;
}

// Buttons count from 1: ButtonText(2) reads FButtons[1], "Ignore".
TfmDataError::TfmDataError()
    : lbRow(Translated(QStringLiteral("Row"))), lbColumn(Translated(QStringLiteral("Column"))),
      lbMessage(Translated(QStringLiteral("is not valid numerical value"))),
      FCaption(Translated(QStringLiteral("Data processing error"))),
      FlblRow(Translated(QStringLiteral("Row")) + QLatin1Char(':')),
      FlblCol(Translated(QStringLiteral("Column")) + QLatin1Char(':')), FButtons{
                                                                            Translated(QStringLiteral("Abort")),
                                                                            Translated(QStringLiteral("Ignore")),
                                                                            Translated(QStringLiteral("Ignore All")),
                                                                            Translated(QStringLiteral("Cancel"))}
{}

TDataErrorResult TfmDataError::Ask(const QString &ARow, const QString &AColumn, const QString &AMessage)
{
    // Lives only for this call; a view must not keep the reference after ShowModal returns.
    TfmDataError form;
    form.lbRow = ARow;
    form.lbColumn = AColumn;
    form.lbMessage = AMessage;
    form.ShowModal();
    return form.Result();
}
