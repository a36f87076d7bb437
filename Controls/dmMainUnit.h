#pragma once

// The shared data module: the image list whose fixed indexes every window uses,
// the application's style sheet and the wait cursor kept for the rest of the run.

#include <QIcon>
#include <QObject>
#include <QString>

#include <vector>

// Fixed indexes of the shared image list. The first group is relied on across the
// interface; the rest are the ribbon's own pictures.
namespace ImageIndex {
constexpr int Open = 0;
constexpr int SaveView = 1;
constexpr int SaveViewAs = 2;
constexpr int Copy = 3;
constexpr int ChartLine = 4;
constexpr int ChartPie = 5;
constexpr int ChartHistogram = 6;
constexpr int Help = 7;
constexpr int About = 8;
constexpr int Exit = 9;
constexpr int Options = 10;
constexpr int Filter = 11;
constexpr int RecentDocuments = 12;
constexpr int Update = 13;
constexpr int Log = 14;
constexpr int Calendar = 15;
constexpr int Compare = 16;
constexpr int UnknownDocument = 17;
constexpr int Databases = 18;
constexpr int Mail = 19;
constexpr int Browser = 20;
constexpr int Dashboard = 21;
constexpr int Export = 22;
constexpr int Transpose = 23;
constexpr int Round = 24;
constexpr int Scoring = 25;
constexpr int WriteToCrm = 26;
constexpr int Add = 27;
constexpr int Clear = 28;
constexpr int ChartMulti = 29;
constexpr int Save = 30;
constexpr int Periods = 31;
constexpr int ViewOptions = 32;
constexpr int On = 33;
constexpr int Close = 34;
constexpr int Grid = 35;
constexpr int Cell = 36;
constexpr int Mark = 37;
constexpr int Priority = 38;
constexpr int Off = 39;
constexpr int Visible = 40;
constexpr int Excel = 42;
constexpr int Csv = 43;
constexpr int Bitrix24 = 49;
constexpr int SQLite = 55;
constexpr int AmoCrm = 56;
constexpr int Count = 57;
} // namespace ImageIndex

// Pictures by index, drawn in code. An index without a picture gives a null icon.
class TImageList
{
public:
    TImageList();

    int Count() const { return int(FIcons.size()); }
    QIcon Icon(int AIndex) const;
    bool HasImage(int AIndex) const { return !Icon(AIndex).isNull(); }

private:
    std::vector<QIcon> FIcons;
};

class TdmMain : public QObject
{
    Q_OBJECT

public:
    // Becomes dmMain; there is one at a time.
    explicit TdmMain(QObject *AParent = nullptr);
    ~TdmMain() override;

    const TImageList ImageList;

    // The style sheet forms and frames use, and a second one for the dark dialogs.
    static QString MainStyle();
    static QString StyleBook1();

    // Not owned.
    QObject *ActiveCache = nullptr;

    // The hourglass from the first call on, for the rest of the run; later calls
    // change nothing.
    static void CursorWait();
    static bool IsCursorWaiting();
    // Drops the held cursor (the end of the run, and tests).
    static void ReleaseCursorWait();
};

extern TdmMain *dmMain;

// dmMain; raises when the data module does not exist yet.
TdmMain &DataModule();
