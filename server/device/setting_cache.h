// The device's memory of the controller's settings, as a feature reads and tells it.
#pragma once

#include <string>
#include <string_view>

namespace qxs {

class SettingCache {
public:
    // The memory cache's text for `code` (null when it holds none), and a new text for it.
    virtual const std::string* CachedText(std::string_view code) const = 0;
    virtual void SetCachedText(std::string_view code, const std::string& text) = 0;
    // A setting of the controller changed: the close saves the settings.
    virtual void NoteSettingsChanged() = 0;

protected:
    ~SettingCache() = default;
};

}  // namespace qxs
