#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

// A sales table of ARows rows, as an analyst's export looks: an ID of its own per row,
// two dates, an amount, ATexts text columns of 3 to 20,000 values (the small ones far
// more frequent), four numbers, a list of tags and a stage (ten texts: 20 columns).
inline QByteArray SalesCsv(int ARows, int ATexts = 10)
{
    QRandomGenerator random(20240131);
    static const int textSizes[] = {3, 7, 12, 25, 60, 150, 600, 2500, 8000, 20000};
    static const char *const tags[] = {"vip", "promo", "repeat", "web", "partner", "urgent", "bulk"};
    static const char *const stages[] = {"New", "Qualified", "Proposal", "Negotiation", "Won", "Lost"};
    const auto skewed = [&random](int ACount) {
        return int(std::min<double>(ACount - 1, std::pow(ACount, random.generateDouble()) - 1));
    };
    QList<QByteArray> dates;
    for (int day = 0; day < 960; ++day)
        dates << ';' + QDate(2022, 1, 1).addDays(day).toString(Qt::ISODate).toLatin1();
    // The values of each text column, made once.
    QList<QList<QByteArray>> texts(ATexts);
    for (int c = 0; c < ATexts; ++c)
        for (int v = 0; v < textSizes[c % 10]; ++v)
            texts[c] << ";t" + QByteArray::number(c) + '_' + QByteArray::number(v);
    QByteArray bytes = "ID;Created;Closed;Amount";
    for (int c = 0; c < ATexts; ++c)
        bytes += ";T" + QByteArray::number(c);
    bytes += ";Quantity;Discount;Margin;Score;Tags;Stage\n";
    bytes.reserve(qsizetype(ARows) * (90 + 8 * ATexts));
    for (int i = 0; i < ARows; ++i) {
        const int created = int(random.bounded(900));
        bytes.append(QByteArray::number(1000000 + i))
            .append(dates[created])
            .append(dates[created + int(random.bounded(60))])
            .append(';')
            .append(QByteArray::number(std::exp(7 + 1.2 * (random.generateDouble() - 0.5)), 'f', 2));
        for (int c = 0; c < ATexts; ++c)
            bytes.append(texts[c][skewed(textSizes[c % 10])]);
        bytes.append(';')
            .append(QByteArray::number(1 + random.bounded(49)))
            .append(';')
            .append(QByteArray::number(random.generateDouble() * 0.3, 'f', 2))
            .append(';')
            .append(QByteArray::number(random.generateDouble() * 0.5, 'f', 3))
            .append(';')
            .append(QByteArray::number(random.bounded(101)))
            .append(';')
            .append(tags[random.bounded(7)])
            .append(',')
            .append(tags[random.bounded(7)])
            .append(';')
            .append(stages[skewed(6)])
            .append('\n');
    }
    return bytes;
}
