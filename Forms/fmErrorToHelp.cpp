/*
 * Lays out an information dialog of four texts and an OK button, and sorts out the error codes
 * that belong to it. HandleScopeError passes the two permission codes to Execute, which returns
 * false without creating the form, so whichever code comes in, the caller goes on with its own
 * handling.
 */
#include "Forms/fmErrorToHelp.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TErrorToHelp::TErrorToHelp(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("ErrorToHelp"));
    setWindowTitle(QStringLiteral("Information"));
    auto *layout = new QVBoxLayout(this);
    const std::pair<const char *, QString> labels[] = {
        {"lbHeader", QStringLiteral("Information")},
        {"lbMessage", QStringLiteral("Error message")},
        {"lbDetails", QStringLiteral("Узнайте подробности ниже по ссылке")},
        {"lbLink", QStringLiteral("Link to ")},
    };
    for (const auto &[name, text] : labels) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

bool TErrorToHelp::Execute(const QString &, const QString &)
{
    return false;
}

bool HandleScopeError(const QString &ACode, const QString &AMessage)
{
    // The comparison is case sensitive: "permission_denied" in lower case falls through to the
    // false below.
    if (ACode == QLatin1String("insufficient_scope") || ACode == QLatin1String("PERMISSION_DENIED"))
        return TErrorToHelp::Execute(ACode, AMessage);
    return false;
}
