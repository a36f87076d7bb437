// CSV bytes to a grid: the encoding, byte-order mark and delimiter guess, quoted line
// breaks. The file is read on one thread and again on four in blocks of a size taken
// from the last byte: the grid, the dropped lines and the warning must be the same.
#include "FakeUserInterface.h"
#include "FuzzSupport.h"

#include "Documents/zkDocCSV.h"
#include "Platform/Exception.h"

#include <QThreadPool>

namespace {

struct TLoad
{
    bool Loaded = false;
    QString Error;
    TGridArray Grid;
    int Dropped = 0;
    QList<int> DroppedLines;
    QString Warning;
};

TLoad Load(const QString &APath, int AThreads, qsizetype AChunkSize)
{
    QThreadPool::globalInstance()->setMaxThreadCount(AThreads);
    TDocCSV::ChunkSize() = AChunkSize;
    TDocCSV doc;
    TLoad load;
    try {
        load.Loaded = doc.LoadFromFile(APath);
    } catch (const Exception &e) {
        load.Error = e.Message();
    }
    if (load.Loaded)
        load.Grid = doc.GetData();
    load.Dropped = doc.DroppedLineCount();
    load.DroppedLines = doc.DroppedLines();
    load.Warning = doc.LoadWarning();
    return load;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FakeUserInterface ui;
    // What one input made the fake record: kept across inputs, the lists grow without end
    // and every leak check walks them.
    ui.Calls.clear();
    ui.Progress.clear();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = FuzzWriteFile(QStringLiteral("input.csv"), bytes);
    const TLoad one = Load(path, 1, 0);
    const qsizetype chunk = size == 0 ? 1 : qsizetype(data[size - 1] % 64) + 1;
    for (const qsizetype chunkSize : {chunk, qsizetype(0)}) {
        const TLoad many = Load(path, 4, chunkSize);
        FUZZ_CHECK(many.Loaded == one.Loaded);
        FUZZ_CHECK(many.Error == one.Error);
        FUZZ_CHECK(many.Grid.size() == one.Grid.size());
        FUZZ_CHECK(many.Grid.ColumnCount() == one.Grid.ColumnCount());
        for (qsizetype r = 0; r < one.Grid.size(); ++r) {
            FUZZ_CHECK(many.Grid.RowWidth(r) == one.Grid.RowWidth(r));
            for (qsizetype c = 0; c < one.Grid.RowWidth(r); ++c) {
                FUZZ_CHECK(many.Grid.CellView(r, c) == one.Grid.CellView(r, c));
                FUZZ_CHECK(many.Grid.CellCode(r, c) == one.Grid.CellCode(r, c));
            }
        }
        for (qsizetype c = 0; c < one.Grid.ColumnCount(); ++c)
            FUZZ_CHECK(many.Grid.ColumnCodeCount(c) == one.Grid.ColumnCodeCount(c));
        FUZZ_CHECK(many.Dropped == one.Dropped);
        FUZZ_CHECK(many.DroppedLines == one.DroppedLines);
        FUZZ_CHECK(many.Warning == one.Warning);
    }
    // The text the grid holds came from the file: never more cells than it has bytes and lines.
    FUZZ_CHECK(one.Grid.size() <= qsizetype(size) + 1);
    return 0;
}
