// Members of the accessories' leaf interfaces that a test stand-in does not use, each
// answering E_NOTIMPL. Included inside the body of a class that implements those
// interfaces, so it has no include guard.
// Only the Z drive interface has it; elsewhere an unused member.
HRESULT ZPositionAfterLyra(LONG, LONG*, LONG*) { return E_NOTIMPL; }
// Only the X, Y, Z drive and Lyra interfaces have them.
HRESULT get_Speed(VARIANT*) { return E_NOTIMPL; }
// None of these members says override, because in a class whose bases lack the function that word
// would not compile. Where a base does declare a virtual function with the same signature, it is
// overridden all the same.
HRESULT put_Speed(VARIANT) { return E_NOTIMPL; }
// The underscore form is a function of its own with a typed parameter, not an overload of
// get_Speed, so an interface that declares both needs both bodies before the class can be
// instantiated.
HRESULT get__Speed(EnumSpeed*) { return E_NOTIMPL; }
HRESULT put__Speed(EnumSpeed) { return E_NOTIMPL; }
// Getters return without touching their argument: a VARIANT keeps whatever the caller had in it,
// so the HRESULT is the one sign that no value was read.
HRESULT get_Tolerance(VARIANT*) { return E_NOTIMPL; }
HRESULT put_Tolerance(VARIANT) { return E_NOTIMPL; }
HRESULT get__Tolerance(EnumTolerance*) { return E_NOTIMPL; }
HRESULT put__Tolerance(EnumTolerance) { return E_NOTIMPL; }
HRESULT get_DialSensitivity(VARIANT*) { return E_NOTIMPL; }
HRESULT put_DialSensitivity(VARIANT) { return E_NOTIMPL; }
// Takes a LONG where the speed and tolerance pairs take enums. Parameter types must match the
// interface exactly; a different type would declare a new function and leave the interface's own
// one pure.
HRESULT get__DialSensitivity(LONG*) { return E_NOTIMPL; }
HRESULT put__DialSensitivity(LONG) { return E_NOTIMPL; }
// This property has no VARIANT setter here, although the typed form below has both directions.
HRESULT get_HasEncoder(VARIANT*) { return E_NOTIMPL; }
HRESULT get__HasEncoder(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__HasEncoder(EnumStatus) { return E_NOTIMPL; }
// Actions answer like the properties and send nothing, so a test that calls one finds no new entry
// in the log of a ScriptedDevice.
HRESULT ZEscape() { return E_NOTIMPL; }
HRESULT Refocus() { return E_NOTIMPL; }
HRESULT get_IsZEscape(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsZEscape(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsZEscape(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsZEscape(EnumStatus) { return E_NOTIMPL; }
HRESULT get_UseHandle(VARIANT*) { return E_NOTIMPL; }
HRESULT put_UseHandle(VARIANT) { return E_NOTIMPL; }
HRESULT get__UseHandle(EnumUseHandle*) { return E_NOTIMPL; }
HRESULT put__UseHandle(EnumUseHandle) { return E_NOTIMPL; }
// The including class is more derived than its template base, so a body here wins over one with
// the same signature in that base. Add a member only if the template does not implement it, or its
// working version is replaced by E_NOTIMPL.
HRESULT Enable() { return E_NOTIMPL; }
HRESULT Disable() { return E_NOTIMPL; }
// Parameters stay unnamed because they are not used, which avoids unused-parameter warnings in
// each file that includes this list.
HRESULT SearchPosition(LONG) { return E_NOTIMPL; }
HRESULT get_IsEnabled(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsEnabled(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsEnabled(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsEnabled(EnumStatus) { return E_NOTIMPL; }
HRESULT get_IsHandleEnable(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsHandleEnable(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsHandleEnable(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsHandleEnable(EnumStatus) { return E_NOTIMPL; }
HRESULT get_Status(VARIANT*) { return E_NOTIMPL; }
// The typed status is a plain LONG, unlike the EnumStatus used by the yes-or-no properties around
// it.
HRESULT get__Status(LONG*) { return E_NOTIMPL; }
HRESULT put__Status(LONG) { return E_NOTIMPL; }
// Only the piezo Z drive and TIRF interfaces have them.
HRESULT get_Connected(VARIANT*) { return E_NOTIMPL; }
HRESULT put_Connected(VARIANT) { return E_NOTIMPL; }
HRESULT get__Connected(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__Connected(EnumStatus) { return E_NOTIMPL; }
HRESULT Extract() { return E_NOTIMPL; }
HRESULT Insert() { return E_NOTIMPL; }
HRESULT get_IsInserted(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsInserted(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsInserted(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsInserted(EnumStatus) { return E_NOTIMPL; }
HRESULT get_ControlHandle(VARIANT*) { return E_NOTIMPL; }
HRESULT put_ControlHandle(VARIANT) { return E_NOTIMPL; }
HRESULT get__ControlHandle(EnumHandle*) { return E_NOTIMPL; }
HRESULT put__ControlHandle(EnumHandle) { return E_NOTIMPL; }
// Only the DSC interface has them.
HRESULT get_Port(VARIANT*) { return E_NOTIMPL; }
HRESULT put_Port(VARIANT) { return E_NOTIMPL; }
// The matching put__Port is not in this list: CTestAccessory defines it right after the include
// and answers S_OK. Adding it here as well would be a redefinition there.
HRESULT get__Port(EnumPort*) { return E_NOTIMPL; }
HRESULT get_Maker(VARIANT*) { return E_NOTIMPL; }
HRESULT put_Maker(VARIANT) { return E_NOTIMPL; }
HRESULT get__Maker(EnumCameraMaker*) { return E_NOTIMPL; }
HRESULT put__Maker(EnumCameraMaker) { return E_NOTIMPL; }
HRESULT get_CameraPort(VARIANT*) { return E_NOTIMPL; }
HRESULT put_CameraPort(VARIANT) { return E_NOTIMPL; }
HRESULT get__CameraPort(EnumCameraPort*) { return E_NOTIMPL; }
HRESULT put__CameraPort(EnumCameraPort) { return E_NOTIMPL; }
// Only the fibre illuminator interface has them.
HRESULT IncreaseTransmission() { return E_NOTIMPL; }
HRESULT DecreaseTransmission() { return E_NOTIMPL; }
// The VARIANT and typed forms fail alike, so a test cannot reach the value by switching from one
// to the other.
HRESULT get_Transmission(VARIANT*) { return E_NOTIMPL; }
HRESULT put_Transmission(VARIANT) { return E_NOTIMPL; }
HRESULT get__Transmission(EnumTransmission*) { return E_NOTIMPL; }
HRESULT put__Transmission(EnumTransmission) { return E_NOTIMPL; }
// Only the dia, epi and aux shutter interfaces have them (the interlock the epi one only).
HRESULT GetPort(EnumShutterPort*, LONG*) { return E_NOTIMPL; }
// Takes the port and a number together, so it stands apart from the put_Port property and does not
// clash with it.
HRESULT SetPort(EnumShutterPort, LONG) { return E_NOTIMPL; }
HRESULT get_IsInterlockEnabled(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsInterlockEnabled(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsInterlockEnabled(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsInterlockEnabled(EnumStatus) { return E_NOTIMPL; }
// Only the dia lamp interface has them.
HRESULT put_ControlVoltage(VARIANT) { return E_NOTIMPL; }
// Voltages use double in the typed form; a LONG or float here would not override a function
// declared with double.
HRESULT get__ControlVoltage(double*) { return E_NOTIMPL; }
HRESULT put__ControlVoltage(double) { return E_NOTIMPL; }
// As with HasEncoder, the VARIANT form can just be read, while the typed form has a setter too.
HRESULT get_MeasuredVoltage(VARIANT*) { return E_NOTIMPL; }
HRESULT get__MeasuredVoltage(double*) { return E_NOTIMPL; }
HRESULT put__MeasuredVoltage(double) { return E_NOTIMPL; }
HRESULT get_IsControlled(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsControlled(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsControlled(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsControlled(EnumStatus) { return E_NOTIMPL; }
// Only the main, remote and ergonomic controller interfaces have them.
HRESULT DisableBuzzer() { return E_NOTIMPL; }
HRESULT DisableSwitch() { return E_NOTIMPL; }
HRESULT EnableBuzzer() { return E_NOTIMPL; }
HRESULT EnableSwitch() { return E_NOTIMPL; }
// Two overloads share this name, with 6 and with 10 pointers. They are told apart by the argument
// count alone, so the number of parameters must be kept exactly.
HRESULT ReadSwitchFunction(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT SetSwitchFunction(LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT ReadSwitchFunction(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
// The ten-value counterpart of the setter above; a class whose interface declares one length
// simply carries the other as an extra member.
HRESULT SetSwitchFunction(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT get_IsSwitchEnabled(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsSwitchEnabled(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsSwitchEnabled(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsSwitchEnabled(EnumStatus) { return E_NOTIMPL; }
HRESULT get_IsBuzzerEnabled(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsBuzzerEnabled(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsBuzzerEnabled(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsBuzzerEnabled(EnumStatus) { return E_NOTIMPL; }
HRESULT get_IsSwitchRequest(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsSwitchRequest(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsSwitchRequest(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsSwitchRequest(EnumStatus) { return E_NOTIMPL; }
// The small i matters: C++ names are case-sensitive, so put_Index would be a different function
// and would not override one declared as put_index.
HRESULT put_index(VARIANT) { return E_NOTIMPL; }
HRESULT get__Index(LONG*) { return E_NOTIMPL; }
HRESULT put__Index(LONG) { return E_NOTIMPL; }

// Only the condenser cassette, filter wheel and light path drive interfaces have them.
HRESULT get_Condensers(ICondensers**) { return E_NOTIMPL; }
// Collection getters leave the caller's interface pointer as it was. A caller should start with
// null and must not use or release the pointer after the failure.
HRESULT get_FilterBlocks(IFilterBlocks**) { return E_NOTIMPL; }
HRESULT get_MountedPosition(VARIANT*) { return E_NOTIMPL; }
HRESULT put_MountedPosition(VARIANT) { return E_NOTIMPL; }
HRESULT get__MountedPosition(EnumMountedPosition*) { return E_NOTIMPL; }
HRESULT put__MountedPosition(EnumMountedPosition) { return E_NOTIMPL; }
HRESULT get_Objectives(IObjectives**) { return E_NOTIMPL; }
// Nothing is remembered between calls: no member in this list keeps state, so the order in which a
// test calls them makes no difference.
HRESULT MemorizeFocusPosition() { return E_NOTIMPL; }
HRESULT get_ZLimited(VARIANT*) { return E_NOTIMPL; }
HRESULT put_ZLimited(VARIANT) { return E_NOTIMPL; }
HRESULT get__ZLimited(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__ZLimited(EnumStatus) { return E_NOTIMPL; }
HRESULT get_IsFocusCompensation(VARIANT*) { return E_NOTIMPL; }
HRESULT put_IsFocusCompensation(VARIANT) { return E_NOTIMPL; }
HRESULT get__IsFocusCompensation(EnumStatus*) { return E_NOTIMPL; }
HRESULT put__IsFocusCompensation(EnumStatus) { return E_NOTIMPL; }
HRESULT get_BarrierFilters(IBarrierFilters**) { return E_NOTIMPL; }
HRESULT get_ExcitationFilters(IExcitationFilters**) { return E_NOTIMPL; }
HRESULT DefineLightPathPort(EnumLightPath, EnumLightPath) { return E_NOTIMPL; }
// Fails without writing the light path, so the caller's variable still holds its earlier value and
// must not be taken for the port's setting.
HRESULT ReadLightPathPort(LONG, EnumLightPath*) { return E_NOTIMPL; }
// Returns at once and changes no value, so no parameter event follows from this call.
HRESULT ChangeLightPath(EnumLightPath) { return E_NOTIMPL; }
