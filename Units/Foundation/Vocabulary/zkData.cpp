/*
 * Answers cell and id lookups with an invalid value, and view requests with null.
 */
#include "Foundation/Vocabulary/zkData.h"

TnValue TnTableCustom::GetValue(int, int) const
{
    return {};
}

TnValue TnReference::GetValue(qint64) const
{
    return {};
}

std::unique_ptr<TnView> TnDataBase::CreateView(const QString &) const
{
    return nullptr;
}
