// The dialog templates of the simulator's windows, in dialog units, and the ids of their
// controls. Pages still to come are empty child dialogs of their own ids.
#pragma once

#include "platform/gui/dialog_template.h"

namespace qxgui {

// Dialog ids.
enum : int {
    kDlgMainControl = 104,
    kDlgOperation = 204,
    kDlgMicroscopeSetting = 223,
    kDlgDummySetting = 224,
    kDlgLaserSetting = 225,
};

// Main window (dialog 104).
enum : int {
    IDC_MODE_GROUP = 283,
    IDC_CONNECTION = 205,
    IDC_STATUS = 206,
    IDC_OPERATION = 208,
    IDC_MICROSCOPE_SETTING = 207,
    IDC_3LASER_SETTING = 211,
    IDC_4LASER_SETTING = 1006,
    IDC_DUMMY_SETTING = 209,
    IDC_CLOSE = 204,
};

// Tab hosts: the tab control of the Operation host, and of the two setting hosts.
enum : int {
    IDC_OPERATION_TAB = 206,
    IDC_SETTING_TAB = 208,
};

// Three-laser setting page (dialog 225).
enum : int {
    IDC_CONNECT = 1048,
    IDC_DISCONNECT = 1049,
    IDC_EYE_ENABLE = 285,
    IDC_EYE_DISABLE = 286,
    IDC_SWITCH_ON = 287,
    IDC_SWITCH_OFF = 288,
    IDC_SHUTTER1_OPEN = 1052,
    IDC_SHUTTER1_CLOSE = 1053,
    IDC_SHUTTER2_OPEN = 1054,
    IDC_SHUTTER2_CLOSE = 1055,
    IDC_SHUTTER3_OPEN = 289,
    IDC_SHUTTER3_CLOSE = 290,
    IDC_VERSION = 1092,
    IDC_PROGRAM_NAME = 1094,
    IDC_SAVE = 204,
};

// The dialog of a page still without its own contents (0 for an unknown page id).
int EmptyPageDialog(int pageId);

// Makes every template known to the dialog kit (once; later calls do nothing).
void RegisterSimulatorDialogs();

}  // namespace qxgui
