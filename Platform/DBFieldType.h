#pragma once

#include "Platform/zkEnum.h"

// Field types of the data-access layer (data-set columns, statement
// parameters); distinct from the semantic column type TFieldType.
ZK_ENUM(TDBFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftLargeint, ftBoolean, ftFloat, ftCurrency, ftDate,
        ftTime, ftDateTime, ftBlob, ftMemo, ftWideString, ftWideMemo, ftShortint, ftByte, ftSingle, ftExtended,
        ftAutoInc, ftVariant)
