/*
 * Tells the clients which setting a successful command changed. The command's first four
 * characters choose the texts, which are built without touching the device; firing them then posts
 * each one and, for the piezo drive, sends a follow-up command first. Marking the settings as
 * changed is a separate step with its own list of command heads.
 */
#include "server/send_path/setting_modified.h"

#include <cctype>

#include "server/send_path/send_path_device.h"
#include "server/device/device_calls.h"

namespace qxs {

namespace {

// Looks at the device code alone, so "11A3" and "16A3" get the same text; null when no row
// matches.
const char* TextOfDeviceCode(const std::string& code)
{
    static const struct {
        const char* code;
        const char* text;
    } rows[] = {
        {"A2", "DEVICE VALUE: CONDENSERCASSETTE SETTING IS MODIFIED 1"},
        {"A3", "DEVICE VALUE: FILTERBLOCKCASSETTE1 SETTING IS MODIFIED 1"},
        {"A4", "DEVICE VALUE: FILTERBLOCKCASSETTE2 SETTING IS MODIFIED 1"},
        {"A5", "DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 1"},
        {"A6", "DEVICE VALUE: BARRIERFILTERWHEEL SETTING IS MODIFIED 1"},
        {"AB", "DEVICE VALUE: NOSEPIECE FOCUSCOMPENSATION SETTING IS MODIFIED 1"},
    };
    for (const auto& row : rows)
        if (code == row.code) return row.text;
    return nullptr;
}

const char* ShutterTextOfDeviceCode(const std::string& code)
{
    static const struct {
        const char* code;
        const char* text;
    } rows[] = {
        {"B1", "DEVICE VALUE: SHUTTER1 SETTING IS MODIFIED 1"}, {"B2", "DEVICE VALUE: SHUTTER2 SETTING IS MODIFIED 1"},
        {"B3", "DEVICE VALUE: DSC1 SETTING IS MODIFIED 1"},     {"B4", "DEVICE VALUE: DSC2 SETTING IS MODIFIED 1"},
        {"B5", "DEVICE VALUE: DIALAMP SETTING IS MODIFIED 1"},
    };
    for (const auto& row : rows)
        if (code == row.code) return row.text;
    return nullptr;
}

}  // namespace

SettingModifiedWork SettingModifiedTexts(const std::string& command, int piezoMounted)
{
    SettingModifiedWork work;
    std::string h = command.substr(0, 4);
    for (char& c : h) c = char(std::toupper(static_cast<unsigned char>(c)));
    // A command shorter than four characters leaves the code empty, which matches no row.
    const std::string code = h.size() == 4 ? h.substr(2) : std::string();
    std::string pending;
    // Every matching row replaces what an earlier row left pending.
    if (h == "13A0") pending = "DEVICE VALUE: NOSEPIECE SETTING IS MODIFIED 1";
    if (const char* text = TextOfDeviceCode(code)) pending = text;
    // "12A3" fires two texts: the first is queued here, and the second replaces the cassette text
    // that code "A3" has just left pending.
    if (h == "12A3") {
        work.texts.push_back("DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1");
        pending = "DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED 1";
    }
    if (const char* text = ShutterTextOfDeviceCode(code)) pending = text;
    if (h == "12A0") pending = "DEVICE VALUE: NOSEPIECE ZLIMITED SETTING IS MODIFIED 1";
    // "13B0,1,1" has its second field at index 7: '1' leads to "11AC,0,0,0,0" and ISMOUNTED 0, '0'
    // to the opposite. Any other character leaves both command and text empty, as "B0" is in
    // neither table.
    if (BeginsWith(command, "13B0,1") && piezoMounted == 1) {
        const char k = command.size() > 7 && command[6] == ',' ? command[7] : '\0';
        if (k == '1') {
            work.command = "11AC,0,0,0,0";
            pending = "DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 0";
        } else if (k == '0') {
            work.command = "11AC,1,0,0,0";
            pending = "DEVICE VALUE: PIEZOZDRIVE ISMOUNTED 1";
        }
    }
    if (!pending.empty()) work.texts.push_back(pending);
    return work;
}

void MarkSettingsChanged(const SendPathDevice& dev, const std::string& command)
{
    // The heads exclude one another, so a command is noted at most once.
    for (const char* head : {"02", "03", "11", "16"})
        if (BeginsWith(command, head)) dev.cache.NoteSettingsChanged();
}

void NotifySettingModified(const SendPathDevice& dev, const std::string& command)
{
    // Not the same heads as above: "02" and "03" mark a change without a text, "12" and "13" fire
    // texts without the mark.
    for (const char* head : {"11", "12", "13", "16"})
        if (BeginsWith(command, head)) return FireSettingModified(dev, command);
}

void FireSettingModified(const SendPathDevice& dev, const std::string& command)
{
    SettingModifiedWork work = SettingModifiedTexts(command, dev.controller.Controller().piezoMounted);
    for (size_t i = 0; i < work.texts.size(); ++i) {
        // The follow-up goes out just before the last text, so clients hear of the new mount state
        // after the command for it was sent. A follow-up always comes with a pending text, so the
        // loop does reach it.
        if (i + 1 == work.texts.size() && !work.command.empty()) Send(dev.requests, work.command.c_str(), "");
        dev.posts.PostText(work.texts[i]);
    }
}

}  // namespace qxs
