#pragma once

// Addresses the shell's windows show or open: values of the installation, read by
// the settings.

#include <QString>

struct TShellConfig
{
    // The maker's web address as the about box shows it.
    QString MakerSite;
    // The pages on what is new in this version.
    QString WhatsNewPage;
    QString WhatsNewPageRu;
    // The video tutorials.
    QString VideoTutorialsPage;
    QString VideoTutorialsPageRu;

    // The installation's values over the built-in defaults.
    static TShellConfig Read();
};
