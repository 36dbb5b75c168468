// After a successful exchange: the settings-changed flag and the "SETTING IS MODIFIED" texts to
// the clients.
#pragma once

#include <string>
#include <vector>

namespace qxs {

struct SendPathDevice;

struct SettingModifiedWork {
    std::vector<std::string> texts;  // posted in this order
    std::string command;             // sent before the last text, when not empty
};

// The texts a successful command fires; `piezoMounted` is the piezo-Z-drive-mounted flag.
SettingModifiedWork SettingModifiedTexts(const std::string& command, int piezoMounted);

void MarkSettingsChanged(const SendPathDevice& dev, const std::string& command);
void NotifySettingModified(const SendPathDevice& dev, const std::string& command);
void FireSettingModified(const SendPathDevice& dev, const std::string& command);

}  // namespace qxs
