// .xls: the input is the whole compound file.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExerciseWorkbook(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
