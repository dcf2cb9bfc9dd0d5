// The application settings as the main window keeps them and the settings
// dialog edits them; settings.ini and the keychain items are the main window's.
#pragma once

#include "ui/AppTheme.h"

#include <string>

namespace sylvenet {

struct TAppSettings {
    std::string SshClient; // path of the SSH client program
    bool SavePasswords = true;
    TAppSkin Skin = skLight;
    std::string SitesDir; // folder of the site files
};

// The tab the settings dialog shows first.
enum TSettingsPage { spConnection, spDisplay };

} // namespace sylvenet
