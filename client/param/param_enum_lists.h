// The value lists of the enumerated parameters: {value, name} in order, then the initial value.
// The names are what the parameters show and accept, exactly as clients know them (spelling
// included).
#pragma once

#include "client/param/param_records.h"

// Maker of CDSC.
inline constexpr ParamEnumItem kParamEnumMaker[] = {
    {-1, "Camera maker Unknown"},
    {0, "Camera maker is none"},
    {1, "RT-514"},
    {2, "PV-Ra4Lh"},
    {-1, nullptr},
};

// CameraPort of CDSC.
inline constexpr ParamEnumItem kParamEnumCameraPort[] = {
    {-1, "Camera Port Unknown"},
    {0, "Camera Port is none"},
    {1, "Left"},
    {2, "Right"},
    {3, "Bottom"},
    {4, "Front"},
    {5, "Back"},
    {-1, nullptr},
};

// ControlHandle of CTIRF.
inline constexpr ParamEnumItem kParamEnumControlHandle[] = {
    {-1, "Control Unknown"},
    {0, "HanldeOff"},
    {1, "HandleX"},
    {2, "HandleY"},
    {-1, nullptr},
};

// PowerCntlAccessory of CLasers and CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumPowerCntlAccessory[] = {
    {-1, "Laser Power Type Unknown"},
    {0, "None"},
    {1, "AOM"},
    {2, "AOTF"},
    {-1, nullptr},
};

// ShutterType of CLasers, CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumShutterType[] = {
    {-1, "ShutterType Unknown"},
    {1, "Internal"},
    {2, "Single"},
    {3, "Multi"},
    {-1, nullptr},
};

// MountedPosition of CFilterBlockCassette.
inline constexpr ParamEnumItem kParamEnumMountedPosition[] = {
    {-1, "Status Unknown"},
    {0, "cassette is not mounted"},
    {1, "Upper"},
    {2, "Lower"},
    {-1, nullptr},
};

// DSCPolarity of CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumDSCPolarity[] = {
    {-1, "Polarity Unknown"},
    {0, "Negative Polarity"},
    {1, "Positive Polarity"},
    {1, nullptr},
};

// Port of CDSC.
inline constexpr ParamEnumItem kParamEnumPortDSC[] = {
    {-1, "Boat Unknown"},
    {0, "DSC is not mounted"},
    {1, "DSC1 is enable"},
    {2, "DSC2 is enable"},
    {-1, nullptr},
};

// Port of CFilterBlockCassette.
inline constexpr ParamEnumItem kParamEnumPortFilterBlockCassette[] = {
    {-1, "Boat Unknown"},
    {0, "FilterBlockCassette is not mounted"},
    {1, "FilterBlockCassette1 is enable"},
    {2, "FilterBlockCassette2 is enable"},
    {-1, nullptr},
};

// PositionIsChanged of CKavroQx.
inline constexpr ParamEnumItem kParamEnumPositionIsChanged[] = {
    {-1, "Position Changed Is Unknow"},
    {0, "Position Not Changed "},
    {1, "X Position Changed"},
    {2, "Y Position Changed"},
    {3, "Z Position Changed"},
    {4, "Piezo Position Changed"},
    {5, "XY Position Changed"},
    {6, "XYZ Position Changed"},
    {7, "XYPiezo Position Changed"},
    {8, "XYZPiezo Position Changed"},
    {9, "Offset Position Changed"},
    {10, "XYOffset Position Changed"},
    {11, "XYZOffset Position Changed"},
    {12, "XYPiezoOffset Position Changed"},
    {13, "XYZPiezoOffset Position Changed"},
    {-1, nullptr},
};

// Speed of CXDrive, CYDrive.
inline constexpr ParamEnumItem kParamEnumSpeedXY[] = {
    {-1, "Status Unknown"},
    {1, "25.00 mm/sec"},
    {2, "20.00 mm/sec"},
    {3, "15.00 mm/sec"},
    {4, "10.00 mm/sec"},
    {5, "5.00 mm/sec"},
    {6, "2.50 mm/sec"},
    {7, "1.00 mm/sec"},
    {8, "0.50 mm/sec"},
    {9, "0.25 mm/sec"},
    {1, nullptr},
};

// Speed of CZDrive.
inline constexpr ParamEnumItem kParamEnumSpeedZ[] = {
    {-1, "Speed Unknown"},
    {1, "2.50 mm/sec"},
    {2, "2.25 mm/sec"},
    {3, "2.00 mm/sec"},
    {4, "1.75 mm/sec"},
    {5, "1.50 mm/sec"},
    {6, "1.25 mm/sec"},
    {7, "1.00 mm/sec"},
    {8, "0.75 mm/sec"},
    {9, "0.50 mm/sec"},
    {1, nullptr},
};

// Connected of CPiezoZDrive.
inline constexpr ParamEnumItem kParamEnumConnected[] = {
    {-1, "Status Unknown"},
    {0, "Device is not connected"},
    {1, "Device is connected"},
    {-1, nullptr},
};

// HasEncoder of CXDrive, CYDrive.
inline constexpr ParamEnumItem kParamEnumHasEncoder[] = {
    {-1, "Status Unknown"},
    {0, "Encoder not available"},
    {1, "Encoder mounted"},
    {-1, nullptr},
};

// IsBuzzerEnabled of CMainController, CRemoteController.
inline constexpr ParamEnumItem kParamEnumIsBuzzerEnabled[] = {
    {-1, "Status Unknown"},
    {0, "Buzzer is not enabled"},
    {1, "Buzzer is enabled"},
    {-1, nullptr},
};

// IsControlled of CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumIsControlledLaser[] = {
    {-1, "Controlled Unknown"},
    {0, "Controlled by Confocal"},
    {1, "Controlled by USB"},
    {-1, nullptr},
};

// IsControlled of CDiaLamp.
inline constexpr ParamEnumItem kParamEnumIsControlledDiaLamp[] = {
    {-1, "Mode Unknown"},
    {0, "MainMode"},
    {1, "RemoteMode"},
    {-1, nullptr},
};

// IsEnabled of CLyra.
inline constexpr ParamEnumItem kParamEnumIsEnabled[] = {
    {-1, "Status Unknown"},
    {0, "Lyra is disable"},
    {1, "Lyra is enable"},
    {-1, nullptr},
};

// IsFocusCompensation of CNosepiece.
inline constexpr ParamEnumItem kParamEnumIsFocusCompensation[] = {
    {-1, "Status Unknown"},
    {0, "FocusCompensation is disabled"},
    {1, "FocusCompensation is enabled"},
    {-1, nullptr},
};

// IsHandleEnable of CLyra.
inline constexpr ParamEnumItem kParamEnumIsHandleEnable[] = {
    {-1, "Status Unknown"},
    {0, "Lyra handle is disable"},
    {1, "Lyra handle is enable"},
    {-1, nullptr},
};

// IsInserted of CAnalyzer.
inline constexpr ParamEnumItem kParamEnumIsInsertedAnalyzer[] = {
    {-1, "Status Unknown"},
    {0, "Extracted"},
    {1, "Inserted"},
    {-1, nullptr},
};

// IsInserted of CTIRF.
inline constexpr ParamEnumItem kParamEnumIsInsertedTIRF[] = {
    {-1, "Status Unknown"},
    {0, "Mirror is not inserted"},
    {1, "Mirror is inserted"},
    {-1, nullptr},
};

// IsInterlockEnabled of CEpiShutter.
inline constexpr ParamEnumItem kParamEnumIsInterlockEnabled[] = {
    {-1, "Status Unknown"},
    {0, "Interlock is diaabled"},
    {1, "Interlock is enabled"},
    {-1, nullptr},
};

// IsInterlocked of CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumIsInterlocked[] = {
    {-1, "Status Unknown"},
    {0, "Laser is not Interlocked"},
    {1, "Laser is Interlocked"},
    {-1, nullptr},
};

// IsLaserPowerSettingMode of CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumIsLaserPowerSettingMode[] = {
    {-1, "Status Unknown"},
    {0, "LaserPowerSettingMode not enable"},
    {1, "LaserPowerSettingMode enable"},
    {-1, nullptr},
};

// IsMounted of every accessory, CLasers and CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumIsMounted[] = {
    {-1, "Status Unknown"},
    {0, "Device not available"},
    {1, "Device mounted"},
    {-1, nullptr},
};

// IsOn of the volume accessory template (dia lamp).
inline constexpr ParamEnumItem kParamEnumIsOn[] = {
    {-1, "Status Unknown"},
    {0, "Lamp is Off"},
    {1, "Lamp is On"},
    {-1, nullptr},
};

// IsOpened of the shutter accessory template.
inline constexpr ParamEnumItem kParamEnumIsOpened[] = {
    {-1, "Status Unknown"},
    {0, "Shutter is close"},
    {1, "Shutter is open"},
    {-1, nullptr},
};

// IsOpened of CDiaShutter.
inline constexpr ParamEnumItem kParamEnumIsOpenedDiaShutter[] = {
    {-1, "Status Unknown"},
    {0, "DiaShutter is Close"},
    {1, "DiaShutter is Open"},
    {-1, nullptr},
};

// IsOpened of CEpiShutter.
inline constexpr ParamEnumItem kParamEnumIsOpenedEpiShutter[] = {
    {-1, "Status Unknown"},
    {0, "EpiShutter is Close"},
    {1, "EpiShutter is Open"},
    {-1, nullptr},
};

// IsOpened of CAuxShutter.
inline constexpr ParamEnumItem kParamEnumIsOpenedAuxShutter[] = {
    {-1, "Status Unknown"},
    {0, "AuxShutter is Close"},
    {1, "AuxShutter is Open"},
    {-1, nullptr},
};

// IsResumeEnabled of CPresets.
inline constexpr ParamEnumItem kParamEnumIsResumeEnabled[] = {
    {-1, "Status Unknown"},
    {0, "Not Ready"},
    {1, "Ready"},
    {-1, nullptr},
};

// IsRunChannelSequence of CQM5RLaser.
inline constexpr ParamEnumItem kParamEnumIsRunChannelSequence[] = {
    {-1, "Status Unknown"},
    {0, "Stop Channel Sequence"},
    {1, "Run Channel Sequence"},
    {-1, nullptr},
};

// IsRunRecipe of CPresets.
inline constexpr ParamEnumItem kParamEnumIsRunRecipe[] = {
    {-1, "Status Unknown"},
    {0, "Not Running"},
    {1, "Running"},
    {-1, nullptr},
};

// IsSwitchEnabled of CErgoController, CMainController, CRemoteController.
inline constexpr ParamEnumItem kParamEnumIsSwitchEnabled[] = {
    {-1, "Status Unknown"},
    {0, "Switch is not enabled"},
    {1, "Switch is enabled"},
    {-1, nullptr},
};

// IsSwitchRequest of CErgoController.
inline constexpr ParamEnumItem kParamEnumIsSwitchRequest[] = {
    {-1, "Status Unknown"},
    {0, "Switch is not Requested"},
    {1, "Switch is Requested"},
    {-1, nullptr},
};

// IsZEscape of CZDrive.
inline constexpr ParamEnumItem kParamEnumIsZEscape[] = {
    {-1, "Status Unknown"},
    {0, "Z-drive is refocus"},
    {1, "Z-drive is escape"},
    {-1, nullptr},
};

// ZLimited of CNosepiece.
inline constexpr ParamEnumItem kParamEnumZLimited[] = {
    {-1, "Status Unknown"},
    {0, "ZLimited is disabled"},
    {1, "ZLimited is enabled"},
    {-1, nullptr},
};

// SystemType of CKavroQx.
inline constexpr ParamEnumItem kParamEnumSystemType[] = {
    {-1, "SystemType Unknown"},
    {1, "QxE+HubA"},
    {2, "QxE+HubB"},
    {3, "QxEB+HubA"},
    {4, "QxEBHubB"},
    {5, "QxE"},
    {6, "QxEB"},
    {7, "HubA"},
    {8, "HubB"},
    {-1, nullptr},
};

// Tolerance of CXDrive, CYDrive.
inline constexpr ParamEnumItem kParamEnumToleranceXY[] = {
    {-1, "Status Unknown"},
    {0, "0.00 um"},
    {1, "0.10 um"},
    {2, "0.20 um"},
    {3, "0.30 um"},
    {4, "0.40 um"},
    {5, "0.50 um"},
    {6, "0.60 um"},
    {7, "0.70 um"},
    {8, "0.80 um"},
    {9, "OPEN"},
    {0, nullptr},
};

// Tolerance of CZDrive.
inline constexpr ParamEnumItem kParamEnumToleranceZ[] = {
    {-1, "Tolerance Unknown"},
    {0, "0.0000 um"},
    {1, "0.0250 um"},
    {2, "0.0500 um"},
    {3, "0.0750 um"},
    {4, "0.1000 um"},
    {5, "0.1250 um"},
    {6, "0.1500 um"},
    {7, "0.1750 um"},
    {8, "0.2000 um"},
    {9, "OPEN"},
    {0, nullptr},
};

// Transmission of CFiberIlluminator.
inline constexpr ParamEnumItem kParamEnumTransmission[] = {
    {-1, "Transmission Unknown"},
    {1, "1"},
    {2, "2"},
    {3, "3"},
    {4, "4"},
    {5, "5"},
    {6, "6"},
    {-1, nullptr},
};

// UseHandle of CZDrive.
inline constexpr ParamEnumItem kParamEnumUseHandle[] = {
    {-1, "Status Unknown"},
    {1, "Handle Enable"},
    {2, "Handle Disable"},
    {3, "Handle Disable"},
    {-1, nullptr},
};
