// The dialog templates of the simulator's windows, in dialog units, and the ids of their
// controls.
#pragma once

#include "platform/gui/dialog_template.h"

namespace qxgui {

// Dialog ids.
enum : int {
    kDlgMainControl = 104,
    kDlgConnection = 202,
    kDlgStatus = 203,
    kDlgMicsetObjectives = 207,
    kDlgMicsetFilterBlock = 213,
    kDlgMicsetBAFilter = 214,
    kDlgMicsetEXFilter = 215,
    kDlgMicsetCondenser = 216,
    kDlgMicsetConnections = 217,
    kDlgMicsetRemoteButton = 219,
    kDlgMicsetErgoButton = 220,
    kDlgMicsetObservation = 221,
    kDlgMicsetSample = 212,
    kDlgDmysetSystem = 222,
    kDlgOptFunction = 205,
    kDlgOptErgoRemote = 206,
    kDlgDmysetVersion = 208,
    kDlgDmysetResponseTime = 209,
    kDlgDmysetError = 210,
    kDlgDmysetErrorCode = 211,
    kDlgOperation = 204,
    kDlgMicroscopeSetting = 223,
    kDlgDummySetting = 224,
    kDlgLaserSetting = 225,
    kDlg4LaserMainPage = 226,  // the laser unit window as page 107 of the main window
    kDlg4LaserSetting = 402,
    kDlg4LaserSetting2 = 227,
    // Dialog 226 again, top-level: the laser unit window of the show export.
    kDlg4LaserMain = 0x7226,
};

// Laser unit window (dialog 226).
enum : int {
    IDC_LASER_MODE_GROUP = 367,
    IDC_NORMAL_CONTROL = 1006,
    IDC_MULTI_COLOR_TIRF = 1007,
    IDC_LASER_CLOSE = 204,
};

// NormalControl page (dialog 402).
enum : int {
    IDC_USB = 294,
    IDC_ANALOG = 295,
    IDC_SINGLE = 291,
    IDC_TYPE_100_0 = 292,
    IDC_TYPE_50_50 = 293,
    IDC_INTERLOCK_DISABLE = 339,
    IDC_INTERLOCK_ENABLE = 340,
    IDC_LASER_SHUTTER1_OPEN = 296,
    IDC_LASER_SHUTTER1_CLOSE = 297,
    IDC_LASER_SHUTTER2_OPEN = 298,
    IDC_LASER_SHUTTER2_CLOSE = 299,
    IDC_LASER_SHUTTER3_OPEN = 300,
    IDC_LASER_SHUTTER3_CLOSE = 301,
    IDC_LASER_SHUTTER4_OPEN = 302,
    IDC_LASER_SHUTTER4_CLOSE = 303,
    IDC_LASER_SHUTTER5_OPEN = 304,
    IDC_LASER_SHUTTER5_CLOSE = 305,
    IDC_LASER_SHUTTER6_OPEN = 306,
    IDC_LASER_SHUTTER6_CLOSE = 307,
    IDC_MULTI_AR = 335,
    IDC_LINE_488 = 336,
    IDC_LINE_561 = 337,
    IDC_LINE_543 = 338,
    IDC_CH1_SLIDER = 308,  // to 315 for Ch8
    IDC_CH1_EDIT = 322,    // to 329 for Ch8
    IDC_LASER1_MIN = 331,
    IDC_LASER1_MAX = 330,
    IDC_LASER2_MIN = 332,
    IDC_LASER2_MAX = 333,
    IDC_LASER3_MIN = 341,
    IDC_LASER3_MAX = 342,
    IDC_LASER4_MIN = 343,
    IDC_LASER4_MAX = 344,
    IDC_TIMER_CHANNEL_HEAD = 271,
    IDC_TIMER_AOTF_HEAD = 270,
    IDC_TIMER_TIME_HEAD = 277,
    IDC_TIMER_LIST = 334,
    IDC_LASER_VERSION = 267,
    IDC_LASER_PROGRAM_NAME = 269,
    IDC_LASER_SAVE = 204,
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

// MultiColorTIRF page (dialog 227).
enum : int {
    IDC_TIRF_DISABLE = 347,
    IDC_TIRF_ENABLE = 349,
    IDC_TIRF_LIVE = 350,
    IDC_TIRF_STROBE = 351,
    IDC_TIRF_NEGATIVE = 355,
    IDC_TIRF_POSITIVE = 356,
    IDC_VD_START = 352,
    IDC_VD_STOP = 353,
    IDC_EXPOSURE_START = 204,
    IDC_EXPOSURE_STOP = 205,
    IDC_TIRF_PATH_COUNT = 267,
    IDC_TIRF_PATH_NUMBER = 270,
    IDC_TIRF_CH1 = 271,  // to 278 for Ch8
    IDC_TIRF_OK = 1006,
    IDC_TIRF_PATH_LIST = 357,
    IDC_TIRF_STATUS = 269,
    IDC_TIRF_PATH_NO = 358,
    IDC_TIRF_LABEL1 = 359,  // to 366 for Ch8
    IDC_TIRF_POWER_LIST = 367,
};

// Element list tabs (dialogs 213 to 216).
enum : int {
    IDC_FILTER_BLOCK_LIST = 240,
    IDC_BA_FILTER_LIST = 230,
    IDC_EX_FILTER_LIST = 227,
    IDC_CONDENSER_LIST = 239,
    IDC_ELEMENT_CODE = 226,
    IDC_ELEMENT_PRODUCT = 1021,
    IDC_ELEMENT_NAME = 1182,
    IDC_ELEMENT_SAVE = 1013,
    IDC_ELEMENT_CLEAR = 1109,
};

// Objectives tab (dialog 207); code, product code, name and Clear as on the element list tabs.
enum : int {
    IDC_OBJECTIVE_LIST = 228,
    IDC_OBJ_SAVE = 229,
    IDC_OBJ_NA = 1013,
    IDC_OBJ_MAGNIFICATION = 1122,
    IDC_OBJ_TYPE = 1123,
    IDC_OBJ_IMMERSION = 1124,
    IDC_OBJ_LYRA = 1125,
    IDC_OBJ_MAGNIFICATION_LIST = 240,
    IDC_OBJ_TYPE_LIST = 1129,
    IDC_OBJ_IMMERSION_LIST = 1130,
    IDC_OBJ_LYRA_LIST = 1040,
    IDC_OBJ_MAGNIFICATION_FILTER = 238,
    IDC_OBJ_TYPE_FILTER = 239,
    IDC_OBJ_IMMERSION_FILTER = 242,
    IDC_OBJ_LYRA_FILTER = 241,
};

// Remote and ergo button tabs (dialogs 219, 220).
enum : int {
    IDC_BUTTON_ITEM_LIST = 251,
    IDC_BUTTON_FUNCTION_LIST = 1046,
    IDC_ROTARY_FUNCTION_LIST = 217,
    IDC_BUTTON_SAVE = 1013,
    IDC_BUTTON_DEFAULT = 1143,
};

// Connection page (dialog 202); the units' Connect/Disconnect pairs keep their plain ids.
enum : int {
    IDC_MAIN_TYPE = 1025,
    IDC_HUB_TYPE = 1026,
    IDC_NOSEPIECE_LYRA = 1001,
    IDC_NOSEPIECE_NORMAL = 1002,
    IDC_NOSEPIECE_DISCONNECT = 203,
    IDC_HUB_NOSEPIECE_NORMAL = 1024,
    IDC_HUB_NOSEPIECE_DISCONNECT = 1027,
    IDC_ALL_CONNECT = 1006,
    IDC_ALL_DISCONNECT = 1007,
    IDC_CONNECTION_SAVE = 204,
};

// Microscope connections tab (dialog 217).
enum : int {
    IDC_SHUTTER1_TYPE = 1184,
    IDC_SHUTTER1_MAKER = 1190,
    IDC_SHUTTER2_TYPE = 1026,
    IDC_SHUTTER2_MAKER = 1028,
    IDC_DSC1_MAKER = 1185,
    IDC_DSC1_PORT = 1189,
    IDC_DSC2_MAKER = 1025,
    IDC_DSC2_PORT = 1027,
    IDC_FILTER1_TOP = 1186,
    IDC_FILTER1_BOTTOM = 1187,
    IDC_BUZZER_MAIN_ON = 1188,
    IDC_BUZZER_MAIN_OFF = 1013,
    IDC_BUZZER_REMOTE_ON = 1016,
    IDC_BUZZER_REMOTE_OFF = 1017,
    IDC_CONNECTIONS_SAVE = 229,
};

// Dummy system tab (dialog 222).
enum : int {
    IDC_SYS_SHOW_TRUE = 1085,
    IDC_SYS_SHOW_FALSE = 1086,
    IDC_SYS_DEVICE_TYPE = 1016,
    IDC_SYS_USB_OK = 1087,
    IDC_SYS_USB_NG = 1088,
    IDC_SYS_COMPARE_YES = 1089,
    IDC_SYS_COMPARE_NO = 1090,
    IDC_SYS_APP_INTERVAL = 1091,
    IDC_SYS_MIC_INTERVAL = 1092,
    IDC_SYS_LYRA_INTERVAL = 1093,
    IDC_SYS_SAVE = 1013,
};

// Dummy list tabs: Version (208), Response Time (209), Error (210), Error Code (211).
enum : int {
    IDC_RESPONSE_LIST = 214,
    IDC_VERSION_LIST = 215,  // also the Error Code tab's list
    IDC_ERROR_LIST = 216,
    IDC_LIST_COMMAND = 1097,
    IDC_LIST_UNIT = 1031,
    IDC_ERR_PROBABILITY = 1105,
    IDC_ERR_ID = 1106,  // also the Error Code tab's code field
    IDC_ERR_VALUE = 1035,
    IDC_LIST_SAVE = 1013,
    IDC_LIST_CLEAR = 1109,
    IDC_CODE_ERROR_ID = 1110,
    IDC_CODE_NOTES = 1112,
    IDC_CODE_SAVE = 1113,
    IDC_RESP_MAX = 1100,
    IDC_RESP_MIN = 1101,
    IDC_RESP_COUNT = 1102,
    IDC_VER_DEVICE = 1025,
    IDC_VER_VERSION = 1092,
    IDC_VER_CHECKSUM = 1093,
    IDC_VER_PROGRAM = 1094,
};

// Observation tab (dialog 221): mode buttons 1175, 1068, 1069, 1071 with markers 218 to 221.
enum : int {
    IDC_OBS_NAME = 260,
    IDC_OBS_FOCUS = 261,
    IDC_OBS_SAVE = 1013,
};

// Sample tab (dialog 212).
enum : int {
    IDC_SAMPLE_X = 267,
    IDC_SAMPLE_FRAME = 268,
    IDC_SAMPLE_Y = 269,
    IDC_SAMPLE_XMIN = 270,
    IDC_SAMPLE_XMAX = 271,
    IDC_SAMPLE_YMIN = 272,
    IDC_SAMPLE_YMAX = 273,
    IDC_SAMPLE_XBAR = 274,
    IDC_SAMPLE_YBAR = 275,
    IDC_SAMPLE_ZMIN = 276,
    IDC_SAMPLE_YLABEL = 277,
    IDC_SAMPLE_XLABEL = 278,
    IDC_SAMPLE_MIN_LABEL = 279,
    IDC_SAMPLE_MAX_LABEL = 280,
    IDC_SAMPLE_AREA = 282,
    IDC_SAMPLE_ZMAX = 284,
    IDC_SAMPLE_SAVE = 1013,
};

// The dialog of any page of the main window or its tab hosts (0 for an unknown page id).
int PageDialog(int pageId);

// Makes every template known to the dialog kit (once; later calls do nothing).
void RegisterSimulatorDialogs();

}  // namespace qxgui
