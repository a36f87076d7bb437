/*
 * Copies five installation values by position, so their order must match the fields of
 * TShellConfig.
 */
#include "Frames/zkShellConfig.h"

#include "Foundation/Vocabulary/zkConstants.h"

TShellConfig TShellConfig::Read()
{
    const TInstallationValues &values = InstallationValues();
    return {values.MakerSite, values.WhatsNewPage, values.WhatsNewPageRu, values.VideoTutorialsPage,
            values.VideoTutorialsPageRu};
}
