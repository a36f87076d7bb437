/*
 * Finds a table in HTML text and collects its cell texts with regular expressions, keeping only
 * rows as wide as the first that hold some text.
 */
#pragma once

// The page's patterns as regular expressions: what the hand-made HTML matcher must
// give. Shared by the unit test and the fuzzer.

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

inline bool ReferenceParseHtmlTable(const QString &AText, std::vector<QStringList> &ARows,
                                    QString *ADeclaration = nullptr)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression content(QStringLiteral("content.+?['\"]text\\/html[^'\"]+"), options);
    // The greedy ^.* runs to the end and backs up, so of several complete tables the last one is
    // taken.
    static const QRegularExpression table(QStringLiteral("^.*<table.*?>(.*?)</table>"), options);
    static const QRegularExpression row(QStringLiteral("<tr.*?>(.*?)</tr>"), options);
    static const QRegularExpression cell(QStringLiteral("<t[dh].*?>(.*?)</t[dh]>"), options);
    if (ADeclaration)
        *ADeclaration = content.match(AText).captured(0);
    ARows.clear();
    const QRegularExpressionMatch t = table.match(AText);
    if (!t.hasMatch())
        return false;
    qsizetype cols = -1;
    for (auto r = row.globalMatch(t.captured(1)); r.hasNext();) {
        QStringList cells;
        for (auto c = cell.globalMatch(r.next().captured(1)); c.hasNext();)
            cells.append(c.next().captured(1));
        // The first row sets the width even when its own cells are blank and it is dropped below.
        // After a first row of two cells, a row of three is skipped.
        if (cols < 0)
            cols = cells.size();
        if (cells.size() != cols)
            continue;
        if (std::any_of(cells.begin(), cells.end(), [](const QString &c) { return !c.isEmpty(); }))
            ARows.push_back(cells);
    }
    return !ARows.empty() && cols > 0;
}
