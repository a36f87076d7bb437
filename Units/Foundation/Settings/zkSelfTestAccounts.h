#pragma once

#include <QString>

// The accounts the developer self-test logs into, from the preferences section
// "SelfTest" (the API key from the credential store): never built into the program.
struct TSelfTestAccounts
{
    static inline const QString Section = QStringLiteral("SelfTest");

    QString AmoCrmPortal;
    QString AmoCrmLogin;
    QString AmoCrmApiKey;
    QString Bitrix24Portal;
};

// Read with the settings; empty until then.
TSelfTestAccounts &SelfTestAccounts();
