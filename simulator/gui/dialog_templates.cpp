/*
 * Defines the simulator's dialogs as constant tables and hands them to the dialog kit. Each
 * control array is wrapped in a template that adds the dialog's id, title, size, style and font.
 * Pages that are still empty share two frame layouts, and a separate table maps their page ids to
 * dialog ids. RegisterSimulatorDialogs must run before the kit can find any of these dialogs by
 * id.
 */
#include "simulator/gui/dialog_templates.h"

#include <mutex>

namespace qxgui {

namespace {

using kp::gui::ControlTemplate;
using kp::gui::DialogTemplate;
using kp::gui::Kind;

// The dialogs' font, as the resources name it.
constexpr const char* kFont = "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
// Marks frames and labels that are not addressed individually. Many controls in one dialog share
// it, so it cannot be used to look one up.
constexpr int kStatic = -1;

// The 3Laser and 4Laser pairs occupy the same place, with frames at 13, 126 and buttons at 17,
// 139, so showing both would draw one over the other.
constexpr ControlTemplate kMainControls[] = {
    {IDC_MODE_GROUP, Kind::GroupBox, "Mode", 7, 7, 72, 356},
    {kStatic, Kind::GroupBox, "Microscope", 13, 22, 59, 95},
    {IDC_CONNECTION, Kind::PushButton, "Connection", 17, 36, 48, 14},
    {IDC_STATUS, Kind::PushButton, "Status", 17, 56, 48, 14},
    {IDC_OPERATION, Kind::PushButton, "Operation", 17, 76, 48, 14},
    {IDC_MICROSCOPE_SETTING, Kind::PushButton, "Setting", 17, 96, 48, 14},
    {kStatic, Kind::GroupBox, "3Laser", 13, 126, 59, 36},
    {IDC_3LASER_SETTING, Kind::PushButton, "Setting", 17, 139, 48, 14},
    {kStatic, Kind::GroupBox, "4Laser", 13, 126, 59, 35, 0, WS_VISIBLE},
    {IDC_4LASER_SETTING, Kind::PushButton, "Setting", 17, 139, 48, 14, 0, WS_VISIBLE},
    {kStatic, Kind::GroupBox, "Dummy", 13, 169, 59, 36},
    {IDC_DUMMY_SETTING, Kind::PushButton, "Setting", 17, 182, 48, 14},
    {IDC_CLOSE, Kind::PushButton, "Close", 16, 330, 50, 14},
};

// The mode group ends at 7 + 72 = 79, which leaves 577 - 79 = 498 units, the width of the child
// pages.
constexpr DialogTemplate kMainControl{kDlgMainControl, "Qx Device Simulator", 577, 370,
                                      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, kMainControls, kFont, 9};

constexpr ControlTemplate kOperationControls[] = {
    {IDC_OPERATION_TAB, Kind::TabControl, "Tab1", 12, 17, 472, 339},
    {kStatic, Kind::GroupBox, "Operation", 7, 7, 484, 356},
};
constexpr ControlTemplate kMicroscopeSettingControls[] = {
    {IDC_SETTING_TAB, Kind::TabControl, "Tab1", 12, 17, 472, 339},
    {kStatic, Kind::GroupBox, "Microscope Setting", 7, 7, 484, 356},
};
// Reuses the tab id of the microscope setting host; control ids need to be unique only within one
// dialog.
constexpr ControlTemplate kDummySettingControls[] = {
    {IDC_SETTING_TAB, Kind::TabControl, "Tab1", 12, 17, 472, 339},
    {kStatic, Kind::GroupBox, "Dummy Setting", 7, 7, 484, 356},
};
constexpr DialogTemplate kOperation{kDlgOperation, "", 498, 370, WS_CHILD, kOperationControls, kFont, 9};
constexpr DialogTemplate kMicroscopeSetting{kDlgMicroscopeSetting, "", 498, 370, WS_CHILD, kMicroscopeSettingControls,
                                            kFont, 9};
constexpr DialogTemplate kDummySetting{kDlgDummySetting, "", 498, 370, WS_CHILD, kDummySettingControls, kFont, 9};

// The order of rows matters: WS_GROUP opens a group that runs to the next control with that style,
// and choosing an automatic radio button clears the others in its group. Without these marks,
// choosing On for Switch would clear the Eyepiece Shutter choice.
constexpr ControlTemplate kLaserSettingControls[] = {
    {kStatic, Kind::GroupBox, "3Laser", 7, 7, 484, 356},
    {kStatic, Kind::GroupBox, "Connection", 17, 22, 461, 42},
    {IDC_CONNECT, Kind::AutoRadioButton, "Connect", 27, 39, 40, 10, WS_GROUP},
    {IDC_DISCONNECT, Kind::AutoRadioButton, "Disconnect", 83, 39, 49, 10},
    {kStatic, Kind::GroupBox, "Operation", 17, 76, 461, 69, WS_GROUP},
    {kStatic, Kind::Static, "Eyepiece Shutter", 27, 96, 50, 11},
    {IDC_EYE_ENABLE, Kind::AutoRadioButton, "Enable", 80, 96, 35, 10, WS_GROUP},
    {IDC_EYE_DISABLE, Kind::AutoRadioButton, "Disable", 136, 96, 38, 10},
    {kStatic, Kind::Static, "Switch", 27, 111, 44, 8, WS_GROUP},
    {IDC_SWITCH_ON, Kind::AutoRadioButton, "On", 80, 111, 24, 10, WS_GROUP},
    {IDC_SWITCH_OFF, Kind::AutoRadioButton, "Off", 136, 111, 25, 10},
    {kStatic, Kind::Static, "Shutter1", 257, 96, 46, 8, WS_GROUP},
    {IDC_SHUTTER1_OPEN, Kind::AutoRadioButton, "Open", 310, 96, 31, 10, WS_GROUP},
    {IDC_SHUTTER1_CLOSE, Kind::AutoRadioButton, "Close", 366, 96, 33, 10},
    {kStatic, Kind::Static, "Shutter2", 257, 111, 46, 8, WS_GROUP},
    {IDC_SHUTTER2_OPEN, Kind::AutoRadioButton, "Open", 310, 111, 31, 10, WS_GROUP},
    {IDC_SHUTTER2_CLOSE, Kind::AutoRadioButton, "Close", 366, 111, 33, 10},
    {kStatic, Kind::Static, "Shutter3", 257, 126, 46, 8, WS_GROUP},
    {IDC_SHUTTER3_OPEN, Kind::AutoRadioButton, "Open", 310, 126, 31, 10, WS_GROUP},
    {IDC_SHUTTER3_CLOSE, Kind::AutoRadioButton, "Close", 366, 126, 33, 10},
    {kStatic, Kind::GroupBox, "Setting", 17, 158, 461, 98, WS_GROUP},
    {kStatic, Kind::Static, "Version", 27, 178, 44, 11},
    {IDC_VERSION, Kind::Edit, "", 80, 178, 65, 14, WS_BORDER | WS_GROUP},
    {kStatic, Kind::Static, "Program Name", 27, 198, 44, 8},
    {IDC_PROGRAM_NAME, Kind::Edit, "", 80, 198, 95, 14, WS_BORDER},
    {IDC_SAVE, Kind::PushButton, "Save", 27, 228, 50, 14},
};
constexpr DialogTemplate kLaserSetting{kDlgLaserSetting, "", 498, 370, WS_CHILD, kLaserSettingControls, kFont, 9};

// Pages of the main window and of the tab hosts that have no contents yet: the group box alone.
constexpr ControlTemplate kNoControls[] = {
    {kStatic, Kind::GroupBox, "", 7, 7, 484, 356, 0, WS_VISIBLE},
};
// Sized for the 464 by 312 tab page, where the 484 by 356 frame of the main pages would run past
// the edges.
constexpr ControlTemplate kNoTabControls[] = {
    {kStatic, Kind::GroupBox, "", 4, 4, 456, 300, 0, WS_VISIBLE},
};

struct EmptyPage {
    int pageId;
    int dialogId;
};
// The pairs follow no formula: 301 leads to 222 but 302 to 208. Each dialog id listed here also
// needs an entry in kEmptyDialogs, or the lookup returns an id that is never registered.
constexpr EmptyPage kEmptyPages[] = {
    {101, 202}, {102, 203}, {107, 226}, {201, 205}, {202, 206}, {301, 222}, {302, 208}, {303, 209},
    {304, 210}, {305, 211}, {401, 207}, {402, 213}, {403, 214}, {404, 215}, {405, 216}, {406, 217},
    {407, 219}, {408, 220}, {409, 221}, {410, 212},
};

// The template refers to the shared control array and font, which is sound because both have
// static storage. Main pages measure 498 by 370, like the tab hosts.
constexpr DialogTemplate kMainPage(int id) { return DialogTemplate{id, "", 498, 370, WS_CHILD, kNoControls, kFont, 9}; }
constexpr DialogTemplate kTabPage(int id) { return DialogTemplate{id, "", 464, 312, WS_CHILD, kNoTabControls, kFont, 9}; }

// The first three belong to main window pages 101, 102 and 107; the others are tab pages and use
// the smaller size.
constexpr DialogTemplate kEmptyDialogs[] = {
    kMainPage(202), kMainPage(203), kMainPage(226), kTabPage(205), kTabPage(206), kTabPage(222), kTabPage(208),
    kTabPage(209),  kTabPage(210),  kTabPage(211),  kTabPage(207), kTabPage(213), kTabPage(214), kTabPage(215),
    kTabPage(216),  kTabPage(217),  kTabPage(219),  kTabPage(220), kTabPage(221), kTabPage(212),
};

}  // namespace

// Page 107 gives 226, while 103 is not in the table and gives 0. That value can mean "none"
// because no dialog in the table has id 0.
int EmptyPageDialog(int pageId)
{
    for (const EmptyPage& p : kEmptyPages)
        if (p.pageId == pageId) return p.dialogId;
    return 0;
}

void RegisterSimulatorDialogs()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until registration has finished, so every
    // caller returns with the templates in place.
    std::call_once(once, [] {
        for (const DialogTemplate* t : {&kMainControl, &kOperation, &kMicroscopeSetting, &kDummySetting, &kLaserSetting})
            kp::gui::RegisterDialogTemplate(*t);
        for (const DialogTemplate& t : kEmptyDialogs) kp::gui::RegisterDialogTemplate(t);
    });
}

}  // namespace qxgui
