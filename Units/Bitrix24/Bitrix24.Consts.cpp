/*
 * Keeps the sign-in key pair in use in one function-local static, filled with connector 1 on first
 * access; ClearB24Keys blanks it through the same reference, and later calls do not refill it.
 */
#include "Bitrix24/Bitrix24.Consts.h"

#include "Foundation/Vocabulary/zkConstants.h"

TB24Keys &B24CurrentKeys()
{
    static TB24Keys keys = B24ConnectorKeys(1);
    return keys;
}

TB24Keys B24ConnectorKeys(int AIndex)
{
    const TInstallationValues &v = InstallationValues();
    if (AIndex < 0 || AIndex >= B24ConnectorCount)
        return {};
    return {v.Bitrix24ClientIds[AIndex], v.Bitrix24ClientSecrets[AIndex]};
}

void ClearB24Keys()
{
    B24CurrentKeys() = {};
}

QString B24TokenEndpoint()
{
    return InstallationValues().Bitrix24TokenEndpoint;
}

int B24RedirectPort()
{
    return InstallationValues().Bitrix24RedirectPort;
}
