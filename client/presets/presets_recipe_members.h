// The recipe members of CPresets, included inside its class body so the recipe code keeps to
// its own files: sheets, lines and position tables, the builder's settings, generation, trigger
// logic and run control.
// clang-format off
public:
    HRESULT _AddFPGA(LONG lAddress, LONG lValue) override;
    HRESULT _GetFPGA(LONG lAddress, LONG* pValue) override;
    HRESULT _AddLine(LONG lSheetNo, EnumAccessory eAccessory, EnumCommandType eCmdType, LONG lValue, LONG lParam1, LONG lParam2) override;
    HRESULT _GetLine(LONG lSheetNo, LONG lLineNo, EnumAccessory* pAccessory, EnumCommandType* pCmdType, LONG* pValue, LONG* pParam1, LONG* pParam2) override;
    HRESULT _RemoveLine(LONG lSheetNo, LONG lLineNo) override;
    HRESULT get__LineCount(LONG lSheetNo, LONG* pVal) override;
    HRESULT _Run(LONG lSheetNo) override;
    HRESULT _Abort() override;
    HRESULT _Resume() override;
    HRESULT get__RepeatCount(LONG lSheetNo, LONG* pVal) override;
    HRESULT put__RepeatCount(LONG lSheetNo, LONG newVal) override;
    HRESULT _AddPosition(EnumAccessory eAccessory, LONG lValue, LONG lParam1, LONG lParam2) override;
    HRESULT _GetPosition(EnumAccessory eAccessory, LONG lIndex, LONG* pValue, LONG* pParam1, LONG* pParam2) override;
    HRESULT _RemovePosition(EnumAccessory eAccessory, LONG lIndex) override;
    HRESULT get__TableCount(EnumAccessory eAccessory, LONG* pVal) override;
    // The shutter is passed as a kind and stored as port 1 or 2, or 0 for none, after the
    // controller's port kinds are read. lIndex must be 1 or 2, and a call with both lShutterPort
    // and lDSCPort at 0 is refused.
    HRESULT SetCameraAndShutter(LONG lIndex, LONG lShutterPort, LONG lDSCPort, EnumStatus eIsUseReadout) override;
    // Keeps the thirteen values as one record that replaces the last one, with no range check.
    HRESULT SetInitialPosition(LONG lAnalyzer, LONG lFilter1, LONG lFilter2, LONG lBaFilter, LONG lExFilter, LONG lShutter1, LONG lShutter2, LONG lND, LONG lXPos, LONG lYPos, LONG lZDrive, LONG lPiezo, LONG lLyraOffset) override;
    HRESULT Setup(EnumStatus eIsMultiChannel, EnumStatus eIsZSeries, EnumStatus eIsMultiPoint, EnumChannelZOrder eChannelZOrder) override;
    HRESULT Run(LONG lRepeatCount, EnumStatus eIsCallback) override;
    HRESULT Abort() override;
    HRESULT Resume() override;
    // Appends to the builder's list and returns S_FALSE once kChannelCount channels are held. The
    // eight values are stored without range checks.
    HRESULT AddChannel(LONG lAnalyzer, LONG lFilter1, LONG lFilter2, LONG lBaFilter, LONG lExFilter, LONG lND, LONG lZoffset, LONG lUseCameraAndShutter) override;
    // Any index from 1 to kChannelCount can be read, not just those up to ChannelCount; a slot
    // emptied by removal reads as a default record.
    HRESULT GetChannel(LONG lIndex, LONG* pAnalyzer, LONG* pFilter1, LONG* pFilter2, LONG* pBaFilter, LONG* pExFilter, LONG* pND, LONG* pZoffset, LONG* pUseCameraAndShutter) override;
    // Later channels move down one index, so a caller removing several should go from the highest
    // index to the lowest.
    HRESULT RemoveChannel(LONG lIndex) override;
    HRESULT get_ChannelCount(LONG* pVal) override;
    HRESULT get_AccessoryForChannelOffset(EnumAccessory* pVal) override;
    // Accepts the Lyra, the Z drive or the piezo Z drive. Any other value returns S_FALSE and also
    // resets the setting to 0 instead of keeping the old one.
    HRESULT put_AccessoryForChannelOffset(EnumAccessory newVal) override;
    HRESULT get_ChannelCallback(EnumCallback* pVal) override;
    HRESULT put_ChannelCallback(EnumCallback newVal) override;
    // Stores an adjusted range, not always the arguments: the range is rounded to whole steps, and
    // the start and the step's sign can change. A refused call keeps the previous range.
    HRESULT SetZRange(LONG lInitialPosition, LONG lRange, LONG lDirection, LONG lStep, EnumAccessory eAccessory) override;
    // Returns the adjusted values. With the piezo drive a start given as 100 reads back as -100,
    // so the results must not be fed back to SetZRange as they are.
    HRESULT GetZRange(LONG* pInitialPosition, LONG* pRange, LONG* pDirection, LONG* pStep, EnumAccessory* pAccessory) override;
    HRESULT get_Speed(EnumSpeed* pVal) override;
    // Stores any value, unlike the put methods of the X, Y and Z speeds and tolerances, which
    // refuse negative ones.
    HRESULT put_Speed(EnumSpeed newVal) override;
    HRESULT get_Tolerance(EnumTolerance* pVal) override;
    HRESULT put_Tolerance(EnumTolerance newVal) override;
    HRESULT get_ZSeriesCallback(EnumCallback* pVal) override;
    HRESULT put_ZSeriesCallback(EnumCallback newVal) override;
    // The range is kept by channel index and needs no channel to exist there. Unlike in SetZRange,
    // it is stored without rounding or limit checks.
    HRESULT SetZRangeOfChannel(LONG lIndex, LONG lRange, LONG lDirection, LONG lStep) override;
    HRESULT GetZRangeOfChannel(LONG lIndex, LONG* pRange, LONG* pDirection, LONG* pStep) override;
    HRESULT get_AccesorryForChangeZRangeOfEachChannel(EnumAccessory* pVal) override;
    // Takes none, the Z drive or the piezo Z drive. Lyra, which put_AccessoryForChannelOffset
    // accepts, is refused here and sets 0.
    HRESULT put_AccesorryForChangeZRangeOfEachChannel(EnumAccessory newVal) override;
    // Only X and Y are checked, against 550000 and 375000 on either side of zero. Z, piezo and
    // offset are stored as given.
    HRESULT AddPoint(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPiezo, LONG lOffset) override;
    HRESULT GetPoint(LONG lIndex, LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPiezo, LONG* pOffset) override;
    HRESULT RemovePoint(LONG lIndex) override;
    // Reports the generated point count, not the number of points added: AddPoint and RemovePoint
    // leave it as it was.
    HRESULT get_PointCount(LONG* pVal) override;
    HRESULT get_Xspeed(EnumSpeed* pVal) override;
    HRESULT put_Xspeed(EnumSpeed newVal) override;
    HRESULT get_Yspeed(EnumSpeed* pVal) override;
    HRESULT put_Yspeed(EnumSpeed newVal) override;
    HRESULT get_Zspeed(EnumSpeed* pVal) override;
    HRESULT put_Zspeed(EnumSpeed newVal) override;
    HRESULT get_Xtolerance(EnumTolerance* pVal) override;
    HRESULT put_Xtolerance(EnumTolerance newVal) override;
    HRESULT get_Ytolerance(EnumTolerance* pVal) override;
    HRESULT put_Ytolerance(EnumTolerance newVal) override;
    HRESULT get_Ztolerance(EnumTolerance* pVal) override;
    HRESULT put_Ztolerance(EnumTolerance newVal) override;
    HRESULT get_MultiPointCallback(EnumCallback* pVal) override;
    HRESULT put_MultiPointCallback(EnumCallback newVal) override;
    HRESULT get_ZDriveMode(EnumZDriveMode* pVal) override;
    HRESULT put_ZDriveMode(EnumZDriveMode newVal) override;
    // A refused call does not keep the old grid: the record is reset to its default before the
    // limits are tested.
    HRESULT SetStepMove(LONG lXPos, LONG lYPos, LONG lXInitialPosition, LONG lYInitialPosition, LONG lXcount, LONG lYcount, LONG lDirection) override;
    HRESULT GetStepMove(LONG* pXPos, LONG* pYPos, LONG* pXInitialPosition, LONG* pYInitialPosition, LONG* pXcount, LONG* pYcount, LONG* pDirection) override;
    HRESULT get_StepMoveCallback(EnumCallback* pVal) override;
    HRESULT put_StepMoveCallback(EnumCallback newVal) override;
    HRESULT get_IsUseStepMove(EnumStatus* pVal) override;
    HRESULT put_IsUseStepMove(EnumStatus newVal) override;
    HRESULT AddRelativePoint(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPiezo, LONG lOffset) override;
    // Returns S_OK without writing to the pointers, so the caller's variables keep their values.
    // The relative-point get methods do the same.
    HRESULT GetRelativePoint(LONG lIndex, LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPiezo, LONG* pOffset) override;
    HRESULT RemoveRelativePoint(LONG lIndex) override;
    HRESULT get_RelativePointCount(LONG* pVal) override;
    HRESULT put_RelativePointCount(LONG newVal) override;
    HRESULT get_RelativePointCallback(EnumCallback* pVal) override;
    HRESULT put_RelativePointCallback(EnumCallback newVal) override;
    HRESULT get_RelativeZDriveMode(EnumZDriveMode* pVal) override;
    HRESULT put_RelativeZDriveMode(EnumZDriveMode newVal) override;
    HRESULT get_IsUseRelativePoint(EnumStatus* pVal) override;
    HRESULT put_IsUseRelativePoint(EnumStatus newVal) override;
    HRESULT RunEx(LONG lSheetNo, LONG lRepeatCount, EnumStatus eIsCallback) override;
    HRESULT SetupEx(EnumStatus eIsMultiChannel, EnumStatus eIsZSeries, EnumStatus eIsMultiPoint, EnumChannelZOrder eChannelZOrder) override;
    // Both numbers count from 1, and the value is stored unchecked in a sheet-by-channel table.
    HRESULT SetChannelOfSheet(LONG lSheetNo, LONG lChannelNo, LONG lValue) override;
    HRESULT get_ShutterModeOfZSeries(LONG* pVal) override;
    HRESULT put_ShutterModeOfZSeries(LONG newVal) override;
    // Resets every slot as well as the count, since GetChannel can read slots beyond the count.
    HRESULT RemoveAllChannel() override;
    // Clears only the list filled by AddPoint and its count. The generated point count that
    // get_PointCount returns stays as it is.
    HRESULT RemoveAllPosition() override;
    HRESULT WaitCallBack(LONG lMaxTimeouts) override;
    HRESULT Get_Line(LONG lSheetNo, EnumStatus eIsMultiChannel, EnumStatus eIsZSeries, EnumStatus eIsMultiPoint, EnumChannelZOrder eChannelZOrder, LONG* pValue) override;
    HRESULT get__LinePointer(LONG* pVal) override;
    HRESULT get__RemainRepeatCount(LONG* pVal) override;
    HRESULT get__XLinePointer(LONG* pVal) override;
    HRESULT get__YLinePointer(LONG* pVal) override;
    HRESULT get__ZLinePointer(LONG* pVal) override;
    HRESULT get__PiezoLinePointer(LONG* pVal) override;
    HRESULT get__OffsetLinePointer(LONG* pVal) override;
    HRESULT AccessoryLock(LONG bFilter1, LONG bFilter2, LONG bExFilter, LONG bBaFilter, LONG bFiberND, LONG bXDrive, LONG bYDrive, LONG bZDrive, LONG bZDrivePiezo, LONG bLyraAF, LONG bLyraOffset, LONG bShutter1, LONG bShutter2, LONG bDSC1, LONG bDSC2) override;
    HRESULT AccessoryUnlock() override;
    HRESULT CaptureTriggerAccessory(EnumAccessory AccessoryCode, LONG lValue) override;
    HRESULT RoundTriggerAccessory(EnumAccessory AccessoryCode, LONG lValue) override;

    // The values behind the raw gets of ZSeriesMaxSteps (always 11) and MaxChannels (from the
    // Z range: how many channels fit the steps left).
    LONG RecipeZSeriesMaxSteps() const;
    // Depends only on the stored Z range: 110 in steps of 10 is 11 steps, so 99 / 11 gives 9
    // channels.
    LONG RecipeMaxChannels() const;
    // The values behind the raw gets of IsRunRecipe and IsResumeEnabled (re-read from the
    // server's recipe state) and Status.
    HRESULT ReadRunRecipe(LONG* pVal);
    HRESULT ReadResumeEnabled(LONG* pVal);
    HRESULT ReadRecipeStatus(LONG* pVal);

private:
    // The server device and cookie of the recipe calls (empty without a device).
    presets::RecipeLink RecipeDevice();
    // The run flags and the status number, with or without the member's value-changed event.
    void SetRunRecipeFlag(LONG value, bool fire);
    void SetResumeEnabledFlag(LONG value, bool fire);
    void SetRecipeStatus(LONG value, bool fire);
    // Generation (recipe_setup.cpp).
    friend class presets::RecipeGenerator;
    void StoreSetupFlags(EnumStatus multiChannel, EnumStatus zSeries, EnumStatus multiPoint, EnumChannelZOrder order);
    void ClearPositionTables();
    void ResetSheetMarkers(LONG sheet, bool emptyTexts);
    void ReadLyraOn(presets::RecipeLink& link);
    void SetGeneratedRepeatCount(LONG sheet);
    // The recipe mode, the trigger logic and the focus-drive settings to the server; the
    // result of the piezo home setting.
    HRESULT FinishSetup(presets::RecipeLink& link);
    void WriteTriggerLogic(presets::RecipeLink& link);
// clang-format on
