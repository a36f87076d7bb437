#pragma once

// What the options dialog's pages "Common" and "Email" decide, without widgets: the
// values they edit (those of the settings object and the settings module, nothing
// else), the key rules of the share, count and port fields, when a threshold asks for
// a reload, and writing them back, which a text that does not convert stops.

#include "Foundation/Vocabulary/zkTypes.h"

#include <QChar>
#include <QString>
#include <QStringList>

// What a key press in a filtered field comes to.
struct TKeyVerdict
{
    bool Accepted = true;
    // The information message of a rejected press; empty when none.
    QString Message;
};

// The texts and checks of both pages, as the controls hold them.
struct TCommonValues
{
    QString Language; // empty: no entry selected
    QString Share;
    QString ClustersNumber;
    QString ClustersNumberInTables;
    bool OpenLastAutomatic = false;
    bool LoadDescriptions = false;
    bool ShowTutorials = true;
    bool ListsB24Reload = false;
    bool MaxSpeedCRM = true;
    bool MinusHourUpdateB24 = false;
    bool IsAutoUpdateDashboard = false;
    int DelayDashboarType = 0;
    bool IsDashboardRotation = false;
    int DashBoardRotationPeriod = 0;
    QString CachePath;
    QString SpreadSheetID;
    QString Host;
    QString Port;
    QString EMail;
    QString Password;
    bool PassThrough = false;
};

class TCommonSettingsRules
{
public:
    // Virtual key codes of Backspace, Left, Right, Insert and Delete.
    static constexpr int KeyBackspace = 8;

    // The decimal separator of the application's format settings.
    static QChar DecimalSeparator();

    // The share field: editing keys, digits and one decimal separator.
    static TKeyVerdict ShareKey(int AKey, QChar AChar, const QString &AText);
    // The port field: digits and Backspace (character 8) only.
    static TKeyVerdict PortKey(QChar AChar);

    // Leaving a field: an empty share, or a count that is no integer, gets the stored value.
    static QString ShareExit(const QString &AText);
    static QString CountExit(const QString &AText, int AStored);
    // Whether the text, when it converts, asks for a reload; nothing when it does not.
    static bool ShareChangeReloads(const QString &AText, bool &AReload);
    static bool CountChangeReloads(const QString &AText, int AStored, bool &AReload);

    static bool ToShare(const QString &AText, double &AValue);
    static bool ToInteger(const QString &AText, int &AValue);

    // The values of the settings object and module; the cache path shows the default
    // folder when none is stored.
    static TCommonValues Load();
    // The texts that do not convert, named in one message; empty when all do.
    static QString Invalid(const TCommonValues &AValues);
    // Writes the values back, after the language message when the language changes.
    // Nothing is written (and the message says why) while a text does not convert.
    static bool Save(const TCommonValues &AValues);

    // The ten delay texts in ordinal order.
    static QStringList DelayTexts();
};
