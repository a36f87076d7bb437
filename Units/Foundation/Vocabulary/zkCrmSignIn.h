#pragma once

// Installation values of the amoCRM sign-in (section of the installation settings, read
// only): the application's client id and secret (the secret from the credential store),
// the service's page the browser signs in on, the maker's page that hands code and state
// to the loopback listener, and the listener's port. An empty one: the sign-in is not
// set up. Also the getting-started pages the CRM login dialogs link to, and the
// marketplace pages of the Bitrix24 connectors' applications.

#include <QString>

#include <array>

struct TCrmSignInValues
{
    QString AmoCrmClientId;
    QString AmoCrmClientSecret;
    QString AmoCrmAuthorizationPage;
    QString AmoCrmRedirectPage;
    int AmoCrmRedirectPort = 8080;
    // Empty: made from the help site.
    QString GettingStartedPage;
    QString GettingStartedPageRu;
    // Of the three Bitrix24 connectors, and the Russian-region pages of the first two.
    // Empty: made from the help site.
    std::array<QString, 3> Bitrix24ConnectorPages;
    std::array<QString, 2> Bitrix24ConnectorPagesRu;
};
TCrmSignInValues &CrmSignInValues();
