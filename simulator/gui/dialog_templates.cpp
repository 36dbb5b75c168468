#include "simulator/gui/dialog_templates.h"

#include <mutex>

namespace qxgui {

namespace {

using kp::gui::ControlTemplate;
using kp::gui::DialogTemplate;
using kp::gui::Kind;

// The dialogs' font, as the resources name it.
constexpr const char* kFont = "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
constexpr int kStatic = -1;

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
constexpr ControlTemplate kDummySettingControls[] = {
    {IDC_SETTING_TAB, Kind::TabControl, "Tab1", 12, 17, 472, 339},
    {kStatic, Kind::GroupBox, "Dummy Setting", 7, 7, 484, 356},
};
constexpr DialogTemplate kOperation{kDlgOperation, "", 498, 370, WS_CHILD, kOperationControls, kFont, 9};
constexpr DialogTemplate kMicroscopeSetting{kDlgMicroscopeSetting, "", 498, 370, WS_CHILD, kMicroscopeSettingControls,
                                            kFont, 9};
constexpr DialogTemplate kDummySetting{kDlgDummySetting, "", 498, 370, WS_CHILD, kDummySettingControls, kFont, 9};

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

// Laser unit window (dialog 226): the two mode buttons on the left, the page to their right.
constexpr ControlTemplate kLaserMainControls[] = {
    {IDC_LASER_MODE_GROUP, Kind::GroupBox, "Mode", 7, 7, 62, 356},
    {IDC_NORMAL_CONTROL, Kind::PushButton, "NormalControl", 11, 24, 54, 14},
    {IDC_MULTI_COLOR_TIRF, Kind::PushButton, "MultiColorTIRF", 11, 44, 54, 14},
    {IDC_LASER_CLOSE, Kind::PushButton, "Close", 11, 330, 54, 14},
};
constexpr DialogTemplate kLaserMain{kDlg4LaserMain, "QM5R Device Simulator", 510, 370,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, kLaserMainControls, kFont, 9};
constexpr DialogTemplate kLaserMainPage{kDlg4LaserMainPage, "", 510, 370, WS_CHILD, kLaserMainControls, kFont, 9};

// NormalControl page (dialog 402).
constexpr ControlTemplate kLaserNormalControls[] = {
    {kStatic, Kind::GroupBox, "Controller", 4, 4, 96, 40},
    {IDC_USB, Kind::AutoRadioButton, "USB", 12, 16, 40, 10, WS_GROUP},
    {IDC_ANALOG, Kind::AutoRadioButton, "Analog", 12, 29, 40, 10},
    {kStatic, Kind::GroupBox, "DeviceType", 104, 4, 140, 40, WS_GROUP},
    {IDC_SINGLE, Kind::AutoRadioButton, "Single", 112, 16, 40, 10, WS_GROUP},
    {IDC_TYPE_100_0, Kind::AutoRadioButton, "100/0", 158, 16, 40, 10},
    {IDC_TYPE_50_50, Kind::AutoRadioButton, "50/50", 112, 29, 40, 10},
    {kStatic, Kind::GroupBox, "Interlock", 248, 4, 96, 40, WS_GROUP},
    {IDC_INTERLOCK_DISABLE, Kind::AutoRadioButton, "Disable", 256, 16, 40, 10, WS_GROUP},
    {IDC_INTERLOCK_ENABLE, Kind::AutoRadioButton, "Enable", 256, 29, 40, 10},

    {kStatic, Kind::GroupBox, "Laser1", 4, 48, 210, 52, WS_GROUP},
    {kStatic, Kind::Static, "Shutter1", 10, 60, 34, 8},
    {IDC_LASER_SHUTTER1_OPEN, Kind::AutoRadioButton, "Open", 46, 60, 30, 10, WS_GROUP},
    {IDC_LASER_SHUTTER1_CLOSE, Kind::AutoRadioButton, "Close", 80, 60, 30, 10},
    {IDC_LASER1_MIN, Kind::Static, "MIN", 120, 60, 30, 8, WS_GROUP},
    {IDC_LASER1_MAX, Kind::Static, "MAX", 170, 60, 30, 8},
    {kStatic, Kind::Static, "Ch8", 10, 80, 20, 8},
    {IDC_CH1_SLIDER + 7, Kind::TrackBar, "", 32, 76, 130, 16},
    {IDC_CH1_EDIT + 7, Kind::Edit, "", 166, 78, 40, 12, WS_BORDER},

    {kStatic, Kind::GroupBox, "Laser2", 218, 48, 210, 52},
    {kStatic, Kind::Static, "Shutter2", 224, 60, 34, 8},
    {IDC_LASER_SHUTTER2_OPEN, Kind::AutoRadioButton, "Open", 260, 60, 30, 10, WS_GROUP},
    {IDC_LASER_SHUTTER2_CLOSE, Kind::AutoRadioButton, "Close", 294, 60, 30, 10},
    {IDC_LASER2_MIN, Kind::Static, "MIN", 334, 60, 30, 8, WS_GROUP},
    {IDC_LASER2_MAX, Kind::Static, "MAX", 384, 60, 30, 8},
    {kStatic, Kind::Static, "Ch7", 224, 80, 20, 8},
    {IDC_CH1_SLIDER + 6, Kind::TrackBar, "", 246, 76, 130, 16},
    {IDC_CH1_EDIT + 6, Kind::Edit, "", 380, 78, 40, 12, WS_BORDER},

    {kStatic, Kind::GroupBox, "", 4, 104, 424, 24},
    {kStatic, Kind::Static, "Shutter5", 10, 114, 34, 8},
    {IDC_LASER_SHUTTER5_OPEN, Kind::AutoRadioButton, "Open", 46, 114, 30, 10, WS_GROUP},
    {IDC_LASER_SHUTTER5_CLOSE, Kind::AutoRadioButton, "Close", 80, 114, 30, 10},
    {kStatic, Kind::Static, "Shutter6", 224, 114, 34, 8, WS_GROUP},
    {IDC_LASER_SHUTTER6_OPEN, Kind::AutoRadioButton, "Open", 260, 114, 30, 10, WS_GROUP},
    {IDC_LASER_SHUTTER6_CLOSE, Kind::AutoRadioButton, "Close", 294, 114, 30, 10},

    {kStatic, Kind::GroupBox, "Laser3", 4, 132, 210, 112, WS_GROUP},
    {kStatic, Kind::Static, "Shutter3", 10, 144, 34, 8},
    {IDC_LASER_SHUTTER3_OPEN, Kind::AutoRadioButton, "Open", 46, 144, 30, 10, WS_GROUP},
    {IDC_LASER_SHUTTER3_CLOSE, Kind::AutoRadioButton, "Close", 80, 144, 30, 10},
    {kStatic, Kind::Static, "Laser", 120, 144, 20, 8, WS_GROUP},
    {IDC_MULTI_AR, Kind::AutoRadioButton, "Multi Ar", 142, 144, 36, 10, WS_GROUP},
    {IDC_LINE_488, Kind::AutoRadioButton, "488", 180, 144, 26, 10},
    {IDC_LASER3_MIN, Kind::Static, "MIN", 120, 158, 30, 8, WS_GROUP},
    {IDC_LASER3_MAX, Kind::Static, "MAX", 170, 158, 30, 8},
    {kStatic, Kind::Static, "Ch1", 10, 176, 20, 8},
    {IDC_CH1_SLIDER, Kind::TrackBar, "", 32, 172, 130, 16},
    {IDC_CH1_EDIT, Kind::Edit, "", 166, 174, 40, 12, WS_BORDER},
    {kStatic, Kind::Static, "Ch2", 10, 192, 20, 8},
    {IDC_CH1_SLIDER + 1, Kind::TrackBar, "", 32, 188, 130, 16},
    {IDC_CH1_EDIT + 1, Kind::Edit, "", 166, 190, 40, 12, WS_BORDER},
    {kStatic, Kind::Static, "Ch3", 10, 208, 20, 8},
    {IDC_CH1_SLIDER + 2, Kind::TrackBar, "", 32, 204, 130, 16},
    {IDC_CH1_EDIT + 2, Kind::Edit, "", 166, 206, 40, 12, WS_BORDER},
    {kStatic, Kind::Static, "Ch4", 10, 224, 20, 8},
    {IDC_CH1_SLIDER + 3, Kind::TrackBar, "", 32, 220, 130, 16},
    {IDC_CH1_EDIT + 3, Kind::Edit, "", 166, 222, 40, 12, WS_BORDER},

    {kStatic, Kind::GroupBox, "Laser4", 218, 132, 210, 80},
    {kStatic, Kind::Static, "Shutter4", 224, 144, 34, 8},
    {IDC_LASER_SHUTTER4_OPEN, Kind::AutoRadioButton, "Open", 260, 144, 30, 10, WS_GROUP},
    {IDC_LASER_SHUTTER4_CLOSE, Kind::AutoRadioButton, "Close", 294, 144, 30, 10},
    {kStatic, Kind::Static, "Laser", 334, 144, 20, 8, WS_GROUP},
    {IDC_LINE_561, Kind::AutoRadioButton, "561", 356, 144, 26, 10, WS_GROUP},
    {IDC_LINE_543, Kind::AutoRadioButton, "543", 390, 144, 26, 10},
    {IDC_LASER4_MIN, Kind::Static, "MIN", 334, 158, 30, 8, WS_GROUP},
    {IDC_LASER4_MAX, Kind::Static, "MAX", 384, 158, 30, 8},
    {kStatic, Kind::Static, "Ch5", 224, 176, 20, 8},
    {IDC_CH1_SLIDER + 4, Kind::TrackBar, "", 246, 172, 130, 16},
    {IDC_CH1_EDIT + 4, Kind::Edit, "", 380, 174, 40, 12, WS_BORDER},
    {kStatic, Kind::Static, "Ch6", 224, 192, 20, 8},
    {IDC_CH1_SLIDER + 5, Kind::TrackBar, "", 246, 188, 130, 16},
    {IDC_CH1_EDIT + 5, Kind::Edit, "", 380, 190, 40, 12, WS_BORDER},

    {kStatic, Kind::GroupBox, "Timer", 4, 248, 210, 104},
    {kStatic, Kind::Static, "ChannelNo", 10, 260, 44, 8},
    {kStatic, Kind::Static, "AOTF", 74, 260, 44, 8},
    {kStatic, Kind::Static, "Timer", 140, 260, 44, 8},
    {IDC_TIMER_CHANNEL_HEAD, Kind::Edit, "", 10, 270, 60, 12, WS_BORDER | ES_READONLY},
    {IDC_TIMER_AOTF_HEAD, Kind::Edit, "", 74, 270, 60, 12, WS_BORDER | ES_READONLY},
    {IDC_TIMER_TIME_HEAD, Kind::Edit, "", 140, 270, 60, 12, WS_BORDER | ES_READONLY},
    {IDC_TIMER_LIST, Kind::ListBox, "", 10, 284, 196, 64, WS_BORDER},

    {kStatic, Kind::Static, "Version", 224, 300, 44, 8},
    {IDC_LASER_VERSION, Kind::Edit, "", 280, 298, 60, 12, WS_BORDER},
    {kStatic, Kind::Static, "Program Name", 224, 316, 50, 8},
    {IDC_LASER_PROGRAM_NAME, Kind::Edit, "", 280, 314, 60, 12, WS_BORDER},
    {IDC_LASER_SAVE, Kind::PushButton, "Save", 350, 330, 50, 14},
};
constexpr DialogTemplate kLaserNormal{kDlg4LaserSetting, "", 432, 356, WS_CHILD, kLaserNormalControls, kFont, 9};

constexpr ControlTemplate kLaserTirfControls[] = {
    {kStatic, Kind::GroupBox, "Enable Setting", 4, 4, 100, 30},
    {IDC_TIRF_DISABLE, Kind::AutoRadioButton, "Disable", 10, 16, 40, 10, WS_GROUP},
    {IDC_TIRF_ENABLE, Kind::AutoRadioButton, "Enable", 54, 16, 40, 10},
    {kStatic, Kind::GroupBox, "Select Mode", 108, 4, 100, 30, WS_GROUP},
    {IDC_TIRF_LIVE, Kind::AutoRadioButton, "Live", 114, 16, 40, 10, WS_GROUP},
    {IDC_TIRF_STROBE, Kind::AutoRadioButton, "Strobe", 158, 16, 40, 10},
    {kStatic, Kind::GroupBox, "DSC Logic", 212, 4, 130, 30, WS_GROUP},
    {IDC_TIRF_NEGATIVE, Kind::AutoRadioButton, "Negative", 218, 16, 40, 10, WS_GROUP},
    {IDC_TIRF_POSITIVE, Kind::AutoRadioButton, "Positive(RT-514)", 262, 16, 76, 10},
    {kStatic, Kind::GroupBox, "VD Input", 346, 4, 82, 30, WS_GROUP},
    {IDC_VD_START, Kind::AutoRadioButton, "Start", 352, 16, 34, 10, WS_GROUP},
    {IDC_VD_STOP, Kind::AutoRadioButton, "Stop", 390, 16, 34, 10},
    {IDC_EXPOSURE_START, Kind::PushButton, "Exposure Start", 4, 40, 70, 14, WS_GROUP},
    {IDC_EXPOSURE_STOP, Kind::PushButton, "Exposure Stop", 80, 40, 70, 14},
    {kStatic, Kind::GroupBox, "Path InfoSetting", 4, 60, 424, 140},
    {kStatic, Kind::Static, "PathCount", 10, 74, 40, 8},
    {IDC_TIRF_PATH_COUNT, Kind::Edit, "", 54, 72, 30, 12, WS_BORDER},
    {kStatic, Kind::Static, "PathNo.", 10, 90, 30, 8},
    {kStatic, Kind::Static, "Ch1", 44, 90, 28, 8},
    {kStatic, Kind::Static, "Ch2", 76, 90, 28, 8},
    {kStatic, Kind::Static, "Ch3", 108, 90, 28, 8},
    {kStatic, Kind::Static, "Ch4", 140, 90, 28, 8},
    {kStatic, Kind::Static, "Ch5", 172, 90, 28, 8},
    {kStatic, Kind::Static, "Ch6", 204, 90, 28, 8},
    {kStatic, Kind::Static, "Ch7", 236, 90, 28, 8},
    {kStatic, Kind::Static, "Ch8", 268, 90, 28, 8},
    {IDC_TIRF_PATH_NUMBER, Kind::Edit, "", 10, 100, 28, 12, WS_BORDER | ES_READONLY},
    {IDC_TIRF_CH1 + 0, Kind::Edit, "", 44, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 1, Kind::Edit, "", 76, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 2, Kind::Edit, "", 108, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 3, Kind::Edit, "", 140, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 4, Kind::Edit, "", 172, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 5, Kind::Edit, "", 204, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 6, Kind::Edit, "", 236, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_CH1 + 7, Kind::Edit, "", 268, 100, 28, 12, WS_BORDER},
    {IDC_TIRF_OK, Kind::PushButton, "OK", 306, 99, 30, 14},
    {kStatic, Kind::Static, "0:Invalid 1:Valid", 342, 102, 80, 8},
    {IDC_TIRF_PATH_LIST, Kind::ListBox, "", 10, 118, 412, 78, WS_BORDER},
    {kStatic, Kind::GroupBox, "TIRF Status", 4, 204, 424, 148},
    {kStatic, Kind::Static, "Status", 10, 218, 30, 8},
    {IDC_TIRF_STATUS, Kind::Edit, "", 44, 216, 40, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "PathNo", 90, 218, 30, 8},
    {IDC_TIRF_PATH_NO, Kind::Edit, "", 124, 216, 30, 12, WS_BORDER | ES_READONLY},
    {IDC_TIRF_LABEL1 + 0, Kind::Static, "Ch1", 10, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 1, Kind::Static, "Ch2", 62, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 2, Kind::Static, "Ch3", 114, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 3, Kind::Static, "Ch4", 166, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 4, Kind::Static, "Ch5", 218, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 5, Kind::Static, "Ch6", 270, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 6, Kind::Static, "Ch7", 322, 234, 50, 8},
    {IDC_TIRF_LABEL1 + 7, Kind::Static, "Ch8", 374, 234, 50, 8},
    {IDC_TIRF_POWER_LIST, Kind::ListBox, "", 10, 246, 412, 100, WS_BORDER},
};
constexpr DialogTemplate kLaserTirf{kDlg4LaserSetting2, "", 432, 356, WS_CHILD, kLaserTirfControls, kFont, 9};

// Status page (dialog 203): read-only boxes, one group per accessory.
constexpr ControlTemplate kStatusControls[] = {
    {kStatic, Kind::GroupBox, "Nosepiece", 7, 7, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 13, 19, 60, 8},
    {1042, Kind::Edit, "", 77, 17, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 13, 32, 60, 8},
    {1044, Kind::Edit, "", 77, 30, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Filter2(Top/Bottom)", 7, 48, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 13, 60, 60, 8},
    {1069, Kind::Edit, "", 77, 58, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 13, 73, 60, 8},
    {1070, Kind::Edit, "", 77, 71, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Mirror", 7, 89, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 13, 101, 60, 8},
    {1067, Kind::Edit, "", 77, 99, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 13, 114, 60, 8},
    {1068, Kind::Edit, "", 77, 112, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Bottom", 7, 130, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 13, 142, 60, 8},
    {1034, Kind::Edit, "", 77, 140, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 13, 155, 60, 8},
    {1029, Kind::Edit, "", 77, 153, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "XDrive", 7, 171, 158, 51, WS_GROUP},
    {kStatic, Kind::Static, "Position", 13, 183, 60, 8},
    {1036, Kind::Edit, "", 77, 181, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 13, 196, 60, 8},
    {1037, Kind::Edit, "", 77, 194, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Limit", 13, 209, 60, 8},
    {1038, Kind::Edit, "", 77, 207, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Shutter", 7, 225, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Shutter1", 13, 237, 60, 8},
    {1052, Kind::Edit, "", 77, 235, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Shutter2", 13, 250, 60, 8},
    {1053, Kind::Edit, "", 77, 248, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "DIA Lamp", 7, 266, 158, 64, WS_GROUP},
    {kStatic, Kind::Static, "ON/OFF Remote", 13, 278, 60, 8},
    {1054, Kind::Edit, "", 77, 276, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Voltage Remote", 13, 291, 60, 8},
    {1055, Kind::Edit, "", 77, 289, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 13, 304, 60, 8},
    {1056, Kind::Edit, "", 77, 302, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Value", 13, 317, 60, 8},
    {1057, Kind::Edit, "", 77, 315, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Condenser", 169, 7, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 175, 19, 60, 8},
    {1045, Kind::Edit, "", 239, 17, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 175, 32, 60, 8},
    {1050, Kind::Edit, "", 239, 30, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "EX Filter", 169, 48, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 175, 60, 60, 8},
    {1022, Kind::Edit, "", 239, 58, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 175, 73, 60, 8},
    {1023, Kind::Edit, "", 239, 71, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "MicroMeter", 169, 89, 158, 64, WS_GROUP},
    {kStatic, Kind::Static, "Position", 175, 101, 60, 8},
    {1039, Kind::Edit, "", 239, 99, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 175, 114, 60, 8},
    {1041, Kind::Edit, "", 239, 112, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Mode", 175, 127, 60, 8},
    {1043, Kind::Edit, "", 239, 125, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Limit", 175, 140, 60, 8},
    {1047, Kind::Edit, "", 239, 138, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "PiezoZ", 169, 156, 158, 51, WS_GROUP},
    {kStatic, Kind::Static, "Position", 175, 168, 60, 8},
    {1030, Kind::Edit, "", 239, 166, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 175, 181, 60, 8},
    {1031, Kind::Edit, "", 239, 179, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Limit", 175, 194, 60, 8},
    {1032, Kind::Edit, "", 239, 192, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Lyra", 169, 210, 158, 64, WS_GROUP},
    {kStatic, Kind::Static, "Action Mode", 175, 222, 60, 8},
    {1046, Kind::Edit, "", 239, 220, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Lyra Status", 175, 235, 60, 8},
    {1048, Kind::Edit, "", 239, 233, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Offset Limit", 175, 248, 60, 8},
    {1075, Kind::Edit, "", 239, 246, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Offset Position", 175, 261, 60, 8},
    {1077, Kind::Edit, "", 239, 259, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "EPI Lamp", 169, 277, 158, 64, WS_GROUP},
    {kStatic, Kind::Static, "ON/OFF Remote", 175, 289, 60, 8},
    {1058, Kind::Edit, "", 239, 287, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Voltage Remote", 175, 302, 60, 8},
    {1059, Kind::Edit, "", 239, 300, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 175, 315, 60, 8},
    {1060, Kind::Edit, "", 239, 313, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Value", 175, 328, 60, 8},
    {1061, Kind::Edit, "", 239, 326, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Filter1(Top/Bottom)", 331, 7, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 337, 19, 60, 8},
    {1071, Kind::Edit, "", 401, 17, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 337, 32, 60, 8},
    {1072, Kind::Edit, "", 401, 30, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "BA Filter", 331, 48, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 337, 60, 60, 8},
    {1024, Kind::Edit, "", 401, 58, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 337, 73, 60, 8},
    {1033, Kind::Edit, "", 401, 71, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Optical Path", 331, 89, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "Position", 337, 101, 60, 8},
    {1051, Kind::Edit, "", 401, 99, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 337, 114, 60, 8},
    {1066, Kind::Edit, "", 401, 112, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "ZDrive", 331, 130, 158, 51, WS_GROUP},
    {kStatic, Kind::Static, "Position", 337, 142, 60, 8},
    {1076, Kind::Edit, "", 401, 140, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 337, 155, 60, 8},
    {1049, Kind::Edit, "", 401, 153, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Limit", 337, 168, 60, 8},
    {1035, Kind::Edit, "", 401, 166, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "YDrive", 331, 184, 158, 51, WS_GROUP},
    {kStatic, Kind::Static, "Position", 337, 196, 60, 8},
    {1073, Kind::Edit, "", 401, 194, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 337, 209, 60, 8},
    {1040, Kind::Edit, "", 401, 207, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Limit", 337, 222, 60, 8},
    {1074, Kind::Edit, "", 401, 220, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "DSC", 331, 238, 158, 38, WS_GROUP},
    {kStatic, Kind::Static, "DSC1", 337, 250, 60, 8},
    {1078, Kind::Edit, "", 401, 248, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "DSC2", 337, 263, 60, 8},
    {1079, Kind::Edit, "", 401, 261, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::GroupBox, "Lumetra", 331, 279, 158, 64, WS_GROUP},
    {kStatic, Kind::Static, "Action Mode", 337, 291, 60, 8},
    {1062, Kind::Edit, "", 401, 289, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Shutter Status", 337, 304, 60, 8},
    {1063, Kind::Edit, "", 401, 302, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "Status", 337, 317, 60, 8},
    {1064, Kind::Edit, "", 401, 315, 82, 12, WS_BORDER | ES_READONLY},
    {kStatic, Kind::Static, "ND", 337, 330, 60, 8},
    {1065, Kind::Edit, "", 401, 328, 82, 12, WS_BORDER | ES_READONLY},
};
constexpr DialogTemplate kStatus{kDlgStatus, "", 498, 370, WS_CHILD, kStatusControls, kFont, 9};

// Microscope connections tab (dialog 217).
constexpr ControlTemplate kMicsetConnectionsControls[] = {
    {kStatic, Kind::GroupBox, "Connection Settings", 7, 7, 364, 190},
    {kStatic, Kind::GroupBox, "Shutter", 15, 20, 348, 60},
    {kStatic, Kind::Static, "Shutter1", 70, 31, 60, 8},
    {kStatic, Kind::Static, "Shutter2", 210, 31, 60, 8},
    {kStatic, Kind::Static, "Type", 23, 44, 40, 8},
    {IDC_SHUTTER1_TYPE, Kind::ComboBox, "", 70, 42, 120, 60},
    {IDC_SHUTTER2_TYPE, Kind::ComboBox, "", 210, 42, 120, 60},
    {kStatic, Kind::Static, "Maker", 23, 62, 40, 8},
    {IDC_SHUTTER1_MAKER, Kind::ComboBox, "", 70, 60, 120, 60},
    {IDC_SHUTTER2_MAKER, Kind::ComboBox, "", 210, 60, 120, 60},
    {kStatic, Kind::GroupBox, "DSC", 15, 86, 348, 60},
    {kStatic, Kind::Static, "1", 70, 97, 60, 8},
    {kStatic, Kind::Static, "2", 210, 97, 60, 8},
    {kStatic, Kind::Static, "Maker", 23, 110, 40, 8},
    {IDC_DSC1_MAKER, Kind::ComboBox, "", 70, 108, 120, 60},
    {IDC_DSC2_MAKER, Kind::ComboBox, "", 210, 108, 120, 60},
    {kStatic, Kind::Static, "LightPath", 23, 128, 40, 8},
    {IDC_DSC1_PORT, Kind::ComboBox, "", 70, 126, 120, 80},
    {IDC_DSC2_PORT, Kind::ComboBox, "", 210, 126, 120, 80},
    {kStatic, Kind::GroupBox, "Filter-1", 15, 152, 348, 36},
    {IDC_FILTER1_TOP, Kind::AutoRadioButton, "Top", 70, 168, 40, 10, WS_GROUP},
    {IDC_FILTER1_BOTTOM, Kind::AutoRadioButton, "Bottom", 140, 168, 40, 10},
    {kStatic, Kind::GroupBox, "Other Settings", 7, 204, 364, 64, WS_GROUP},
    {kStatic, Kind::GroupBox, "Buzzer", 15, 216, 348, 46},
    {kStatic, Kind::Static, "Main", 23, 230, 40, 8},
    {IDC_BUZZER_MAIN_ON, Kind::AutoRadioButton, "ON", 70, 230, 40, 10, WS_GROUP},
    {IDC_BUZZER_MAIN_OFF, Kind::AutoRadioButton, "OFF", 140, 230, 40, 10},
    {kStatic, Kind::Static, "Remote", 23, 246, 40, 8, WS_GROUP},
    {IDC_BUZZER_REMOTE_ON, Kind::AutoRadioButton, "ON", 70, 246, 40, 10, WS_GROUP},
    {IDC_BUZZER_REMOTE_OFF, Kind::AutoRadioButton, "OFF", 140, 246, 40, 10},
    {IDC_CONNECTIONS_SAVE, Kind::PushButton, "Save", 7, 280, 50, 14, WS_GROUP},
};
constexpr DialogTemplate kMicsetConnections{kDlgMicsetConnections, "", 464, 312, WS_CHILD, kMicsetConnectionsControls,
                                            kFont, 9};

// Connection page (dialog 202): the main body and hub, and a Connect/Disconnect pair per unit.
constexpr ControlTemplate kConnectionControls[] = {
    {kStatic, Kind::Static, "Main", 14, 12, 30, 8},
    {IDC_MAIN_TYPE, Kind::ComboBox, "", 50, 10, 80, 60},
    {kStatic, Kind::Static, "HUB", 250, 12, 30, 8},
    {IDC_HUB_TYPE, Kind::ComboBox, "", 286, 10, 80, 60},
    {kStatic, Kind::GroupBox, "Main", 7, 28, 236, 80, WS_GROUP},
    {kStatic, Kind::Static, "Nosepiece", 14, 41, 60, 8},
    {IDC_NOSEPIECE_LYRA, Kind::AutoRadioButton, "With Lyra", 76, 40, 48, 10, WS_GROUP},
    {IDC_NOSEPIECE_NORMAL, Kind::AutoRadioButton, "Normal", 126, 40, 40, 10},
    {IDC_NOSEPIECE_DISCONNECT, Kind::AutoRadioButton, "Disconnect", 170, 40, 50, 10},
    {kStatic, Kind::Static, "ZDrive", 14, 55, 60, 8, WS_GROUP},
    {1044, Kind::AutoRadioButton, "Connect", 76, 54, 44, 10, WS_GROUP},
    {1045, Kind::AutoRadioButton, "Disconnect", 126, 54, 50, 10},
    {kStatic, Kind::Static, "Optical Path", 14, 69, 60, 8, WS_GROUP},
    {1036, Kind::AutoRadioButton, "Connect", 76, 68, 44, 10, WS_GROUP},
    {1037, Kind::AutoRadioButton, "Disconnect", 126, 68, 50, 10},
    {kStatic, Kind::Static, "PiezoZ", 14, 83, 60, 8, WS_GROUP},
    {1040, Kind::AutoRadioButton, "Connect", 76, 82, 44, 10, WS_GROUP},
    {1041, Kind::AutoRadioButton, "Disconnect", 126, 82, 50, 10},
    {kStatic, Kind::GroupBox, "HUB", 247, 28, 244, 300, WS_GROUP},
    {kStatic, Kind::Static, "Nosepiece", 254, 41, 60, 8},
    {IDC_HUB_NOSEPIECE_NORMAL, Kind::AutoRadioButton, "Normal", 316, 40, 44, 10, WS_GROUP},
    {IDC_HUB_NOSEPIECE_DISCONNECT, Kind::AutoRadioButton, "Disconnect", 366, 40, 50, 10},
    {kStatic, Kind::Static, "XDrive", 254, 55, 60, 8, WS_GROUP},
    {1046, Kind::AutoRadioButton, "Connect", 316, 54, 44, 10, WS_GROUP},
    {1047, Kind::AutoRadioButton, "Disconnect", 366, 54, 50, 10},
    {kStatic, Kind::Static, "YDrive", 254, 69, 60, 8, WS_GROUP},
    {1048, Kind::AutoRadioButton, "Connect", 316, 68, 44, 10, WS_GROUP},
    {1049, Kind::AutoRadioButton, "Disconnect", 366, 68, 50, 10},
    {kStatic, Kind::Static, "JOY Stick", 254, 83, 60, 8, WS_GROUP},
    {1042, Kind::AutoRadioButton, "Connect", 316, 82, 44, 10, WS_GROUP},
    {1031, Kind::AutoRadioButton, "Disconnect", 366, 82, 50, 10},
    {kStatic, Kind::Static, "Ergo", 254, 97, 60, 8, WS_GROUP},
    {1070, Kind::AutoRadioButton, "Connect", 316, 96, 44, 10, WS_GROUP},
    {1069, Kind::AutoRadioButton, "Disconnect", 366, 96, 50, 10},
    {kStatic, Kind::Static, "Lumetra", 254, 111, 60, 8, WS_GROUP},
    {1066, Kind::AutoRadioButton, "Connect", 316, 110, 44, 10, WS_GROUP},
    {1067, Kind::AutoRadioButton, "Disconnect", 366, 110, 50, 10},
    {kStatic, Kind::Static, "Remote", 254, 125, 60, 8, WS_GROUP},
    {1016, Kind::AutoRadioButton, "Connect", 316, 124, 44, 10, WS_GROUP},
    {1017, Kind::AutoRadioButton, "Disconnect", 366, 124, 50, 10},
    {kStatic, Kind::Static, "DSC1", 254, 139, 60, 8, WS_GROUP},
    {1058, Kind::AutoRadioButton, "Connect", 316, 138, 44, 10, WS_GROUP},
    {1059, Kind::AutoRadioButton, "Disconnect", 366, 138, 50, 10},
    {kStatic, Kind::Static, "DSC2", 254, 153, 60, 8, WS_GROUP},
    {1060, Kind::AutoRadioButton, "Connect", 316, 152, 44, 10, WS_GROUP},
    {1061, Kind::AutoRadioButton, "Disconnect", 366, 152, 50, 10},
    {kStatic, Kind::Static, "DIA Lamp", 254, 167, 60, 8, WS_GROUP},
    {1062, Kind::AutoRadioButton, "Connect", 316, 166, 44, 10, WS_GROUP},
    {1063, Kind::AutoRadioButton, "Disconnect", 366, 166, 50, 10},
    {kStatic, Kind::Static, "EPI Lamp", 254, 181, 60, 8, WS_GROUP, WS_VISIBLE},
    {1064, Kind::AutoRadioButton, "Connect", 316, 180, 44, 10, WS_GROUP, WS_VISIBLE},
    {1065, Kind::AutoRadioButton, "Disconnect", 366, 180, 50, 10, 0, WS_VISIBLE},
    {kStatic, Kind::Static, "Shutter1", 254, 195, 60, 8, WS_GROUP},
    {1052, Kind::AutoRadioButton, "Connect", 316, 194, 44, 10, WS_GROUP},
    {1053, Kind::AutoRadioButton, "Disconnect", 366, 194, 50, 10},
    {kStatic, Kind::Static, "Shutter2", 254, 209, 60, 8, WS_GROUP},
    {1054, Kind::AutoRadioButton, "Connect", 316, 208, 44, 10, WS_GROUP},
    {1055, Kind::AutoRadioButton, "Disconnect", 366, 208, 50, 10},
    {kStatic, Kind::Static, "Bottom", 254, 223, 60, 8, WS_GROUP},
    {1038, Kind::AutoRadioButton, "Connect", 316, 222, 44, 10, WS_GROUP},
    {1039, Kind::AutoRadioButton, "Disconnect", 366, 222, 50, 10},
    {kStatic, Kind::Static, "Filter -1", 254, 237, 60, 8, WS_GROUP},
    {1008, Kind::AutoRadioButton, "Connect", 316, 236, 44, 10, WS_GROUP},
    {1009, Kind::AutoRadioButton, "Disconnect", 366, 236, 50, 10},
    {kStatic, Kind::Static, "Filter -2", 254, 251, 60, 8, WS_GROUP},
    {1010, Kind::AutoRadioButton, "Connect", 316, 250, 44, 10, WS_GROUP},
    {1018, Kind::AutoRadioButton, "Disconnect", 366, 250, 50, 10},
    {kStatic, Kind::Static, "Condenser", 254, 265, 60, 8, WS_GROUP},
    {1004, Kind::AutoRadioButton, "Connect", 316, 264, 44, 10, WS_GROUP},
    {1005, Kind::AutoRadioButton, "Disconnect", 366, 264, 50, 10},
    {kStatic, Kind::Static, "BA Filter", 254, 279, 60, 8, WS_GROUP},
    {1022, Kind::AutoRadioButton, "Connect", 316, 278, 44, 10, WS_GROUP},
    {1023, Kind::AutoRadioButton, "Disconnect", 366, 278, 50, 10},
    {kStatic, Kind::Static, "EX Filter", 254, 293, 60, 8, WS_GROUP},
    {1020, Kind::AutoRadioButton, "Connect", 316, 292, 44, 10, WS_GROUP},
    {1021, Kind::AutoRadioButton, "Disconnect", 366, 292, 50, 10},
    {kStatic, Kind::Static, "Mirror", 254, 307, 60, 8, WS_GROUP},
    {1028, Kind::AutoRadioButton, "Connect", 316, 306, 44, 10, WS_GROUP},
    {1029, Kind::AutoRadioButton, "Disconnect", 366, 306, 50, 10},
    {kStatic, Kind::Static, "MicroMeter", 254, 321, 60, 8, WS_GROUP},
    {1034, Kind::AutoRadioButton, "Connect", 316, 320, 44, 10, WS_GROUP},
    {1035, Kind::AutoRadioButton, "Disconnect", 366, 320, 50, 10},
    {IDC_ALL_CONNECT, Kind::PushButton, "All Connect", 14, 300, 60, 14, WS_GROUP},
    {IDC_ALL_DISCONNECT, Kind::PushButton, "All Disconnect", 80, 300, 60, 14},
    {IDC_CONNECTION_SAVE, Kind::PushButton, "Save", 14, 336, 50, 14},
};
constexpr DialogTemplate kConnection{kDlgConnection, "", 498, 370, WS_CHILD, kConnectionControls, kFont, 9};

// Ergo button tab (dialog 220): five single buttons, two rotary buttons of two slots each.
constexpr ControlTemplate kErgoButtonControls[] = {
    {kStatic, Kind::GroupBox, "Ergo Control Button Fuction Settings", 4, 4, 456, 300},
    {kStatic, Kind::GroupBox, "Function1", 8, 16, 270, 56},
    {232, Kind::CheckBox, "", 14, 28, 46, 28},
    {218, Kind::Static, "-------------", 14, 58, 46, 8, 0, WS_VISIBLE},
    {1063, Kind::CheckBox, "", 66, 28, 46, 28},
    {219, Kind::Static, "-------------", 66, 58, 46, 8, 0, WS_VISIBLE},
    {233, Kind::CheckBox, "", 118, 28, 46, 28},
    {220, Kind::Static, "-------------", 118, 58, 46, 8, 0, WS_VISIBLE},
    {234, Kind::CheckBox, "", 170, 28, 46, 28},
    {221, Kind::Static, "-------------", 170, 58, 46, 8, 0, WS_VISIBLE},
    {235, Kind::CheckBox, "", 222, 28, 46, 28},
    {222, Kind::Static, "-------------", 222, 58, 46, 8, 0, WS_VISIBLE},
    {kStatic, Kind::GroupBox, "Fuction2", 284, 16, 120, 56},
    {1067, Kind::CheckBox, "", 290, 28, 50, 28},
    {236, Kind::Static, "-------------", 290, 58, 50, 8, 0, WS_VISIBLE},
    {1068, Kind::CheckBox, "", 346, 28, 50, 28},
    {237, Kind::Static, "-------------", 346, 58, 50, 8, 0, WS_VISIBLE},
    {kStatic, Kind::Static, "Item List", 14, 80, 60, 8},
    {IDC_BUTTON_ITEM_LIST, Kind::ListBox, "", 14, 90, 120, 150, WS_BORDER},
    {kStatic, Kind::Static, "Function List", 140, 80, 60, 8},
    {IDC_BUTTON_FUNCTION_LIST, Kind::ListBox, "", 140, 90, 140, 150, WS_BORDER},
    {kStatic, Kind::Static, "Function List", 290, 80, 60, 8},
    {IDC_ROTARY_FUNCTION_LIST, Kind::ListBox, "", 290, 90, 140, 150, WS_BORDER},
    {IDC_BUTTON_SAVE, Kind::PushButton, "Save", 14, 280, 50, 14},
    {IDC_BUTTON_DEFAULT, Kind::PushButton, "Default", 70, 280, 50, 14},
};
constexpr DialogTemplate kErgoButton{kDlgMicsetErgoButton, "", 464, 312, WS_CHILD, kErgoButtonControls, kFont, 9};

// Remote button tab (dialog 219).
constexpr ControlTemplate kRemoteButtonControls[] = {
    {kStatic, Kind::GroupBox, "Remote Control Button Fucton Settings", 4, 4, 456, 300},
    {1175, Kind::CheckBox, "", 14, 28, 46, 28},
    {218, Kind::Static, "--------------", 14, 58, 46, 8, 0, WS_VISIBLE},
    {1068, Kind::CheckBox, "", 66, 28, 46, 28},
    {219, Kind::Static, "--------------", 66, 58, 46, 8, 0, WS_VISIBLE},
    {1069, Kind::CheckBox, "", 118, 28, 46, 28},
    {220, Kind::Static, "--------------", 118, 58, 46, 8, 0, WS_VISIBLE},
    {1071, Kind::CheckBox, "", 170, 28, 46, 28},
    {221, Kind::Static, "--------------", 170, 58, 46, 8, 0, WS_VISIBLE},
    {1072, Kind::CheckBox, "", 222, 28, 46, 28},
    {222, Kind::Static, "--------------", 222, 58, 46, 8, 0, WS_VISIBLE},
    {1070, Kind::CheckBox, "", 274, 28, 46, 28},
    {223, Kind::Static, "--------------", 274, 58, 46, 8, 0, WS_VISIBLE},
    {kStatic, Kind::Static, "Item List", 14, 80, 60, 8},
    {IDC_BUTTON_ITEM_LIST, Kind::ListBox, "", 14, 90, 120, 150, WS_BORDER},
    {kStatic, Kind::Static, "Function List", 140, 80, 60, 8},
    {IDC_BUTTON_FUNCTION_LIST, Kind::ListBox, "", 140, 90, 140, 150, WS_BORDER},
    {IDC_BUTTON_SAVE, Kind::PushButton, "Save", 14, 280, 50, 14},
    {IDC_BUTTON_DEFAULT, Kind::PushButton, "Default", 70, 280, 50, 14},
};
constexpr DialogTemplate kRemoteButton{kDlgMicsetRemoteButton, "", 464, 312, WS_CHILD, kRemoteButtonControls, kFont, 9};

// Pages of the main window and of the tab hosts that have no contents yet: the group box alone.
constexpr ControlTemplate kNoControls[] = {
    {kStatic, Kind::GroupBox, "", 7, 7, 484, 356, 0, WS_VISIBLE},
};
constexpr ControlTemplate kNoTabControls[] = {
    {kStatic, Kind::GroupBox, "", 4, 4, 456, 300, 0, WS_VISIBLE},
};

struct EmptyPage {
    int pageId;
    int dialogId;
};
constexpr EmptyPage kEmptyPages[] = {
    {201, 205}, {202, 206}, {301, 222}, {302, 208}, {303, 209},
    {304, 210}, {305, 211}, {401, 207}, {402, 213}, {403, 214}, {404, 215}, {405, 216},
    {409, 221}, {410, 212},
};

constexpr DialogTemplate kMainPage(int id) { return DialogTemplate{id, "", 498, 370, WS_CHILD, kNoControls, kFont, 9}; }
constexpr DialogTemplate kTabPage(int id) { return DialogTemplate{id, "", 464, 312, WS_CHILD, kNoTabControls, kFont, 9}; }

constexpr DialogTemplate kEmptyDialogs[] = {
    kTabPage(205), kTabPage(206), kTabPage(222), kTabPage(208),
    kTabPage(209),  kTabPage(210),  kTabPage(211),  kTabPage(207), kTabPage(213), kTabPage(214), kTabPage(215),
    kTabPage(216),  kTabPage(221), kTabPage(212),
};

}  // namespace

int EmptyPageDialog(int pageId)
{
    for (const EmptyPage& p : kEmptyPages)
        if (p.pageId == pageId) return p.dialogId;
    return 0;
}

int PageDialog(int pageId)
{
    static constexpr EmptyPage kWithContents[] = {
        {101, kDlgConnection}, {102, kDlgStatus}, {103, kDlgOperation}, {104, kDlgMicroscopeSetting}, {105, kDlgDummySetting},
        {106, kDlgLaserSetting}, {107, kDlg4LaserMainPage}, {406, kDlgMicsetConnections},
        {407, kDlgMicsetRemoteButton}, {408, kDlgMicsetErgoButton},
    };
    for (const EmptyPage& p : kWithContents)
        if (p.pageId == pageId) return p.dialogId;
    return EmptyPageDialog(pageId);
}

void RegisterSimulatorDialogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const DialogTemplate* t : {&kMainControl, &kOperation, &kMicroscopeSetting, &kDummySetting, &kLaserSetting,
                                        &kLaserMain, &kLaserMainPage, &kLaserNormal, &kLaserTirf, &kStatus,
                                        &kMicsetConnections, &kConnection,
                                        &kErgoButton, &kRemoteButton})
            kp::gui::RegisterDialogTemplate(*t);
        for (const DialogTemplate& t : kEmptyDialogs) kp::gui::RegisterDialogTemplate(t);
    });
}

}  // namespace qxgui
