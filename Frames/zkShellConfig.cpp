#include "Frames/zkShellConfig.h"

#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"

TShellConfig TShellConfig::Read()
{
    const TInstallationValues &values = InstallationValues();
    TShellConfig config;
    config.MakerSite = values.HelpSite;
    config.WhatsNewPage = QStringLiteral("https://") + values.HelpSite + QStringLiteral("/help/whats-new/");
    config.WhatsNewPageRu = QStringLiteral("https://") + values.HelpSite + QStringLiteral("/ru/help/whats-new/");
    config.VideoTutorialsPage = values.VideoChannel;
    config.VideoTutorialsPageRu = values.VideoChannel;
    if (!Settings)
        return config;
    const auto read = [](const char *AKey, const QString &ADefault) {
        return Settings->Ini().ReadString(TSettings::InstallationSection, QLatin1String(AKey), ADefault);
    };
    config.MakerSite = read("MakerSite", config.MakerSite);
    config.WhatsNewPage = read("WhatsNewPage", config.WhatsNewPage);
    config.WhatsNewPageRu = read("WhatsNewPageRu", config.WhatsNewPageRu);
    config.VideoTutorialsPage = read("VideoTutorialsPage", config.VideoTutorialsPage);
    config.VideoTutorialsPageRu = read("VideoTutorialsPageRu", config.VideoTutorialsPageRu);
    return config;
}
