#pragma once

// The application credentials of the portal service's sign-in. Three registrations
// (connectors) exist; their client ids and secrets, the central token endpoint and the
// loopback port are installation settings. The pair in use lives here: until a
// connector is chosen it is that of connector 1.

#include <QString>

constexpr int B24ConnectorCount = 3;

struct TB24Keys
{
    QString ClientId;
    QString ClientSecret; // never logged or shown
};

// The pair in use.
TB24Keys &B24CurrentKeys();
// The installed pair of connector AIndex (0 .. 2); empty for another index.
TB24Keys B24ConnectorKeys(int AIndex);
// At shut-down.
void ClearB24Keys();

QString B24TokenEndpoint();
int B24RedirectPort();
