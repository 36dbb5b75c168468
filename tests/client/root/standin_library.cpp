// libQxStandIn.so: stand-ins for the 26 classes the microscope root hands out, registered in
// the sandbox under their real class identifiers. Each records what reaches it, in order, in
// a log the test reads through StandInTakeLog (the test loads the same module).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/base/guid.h"
#include "platform/com/atl/atlcom.h"
#include "platform/module/module_entry.h"

namespace {

// Guards the log, the failing class name, the status hook with its context, and the serial
// counter. It is not recursive: code that holds it must not call Record, which takes it again.
std::mutex g_logLock;
// Allocated once and not deleted, so no static destructor takes it away from an object that still
// records while the process ends.
std::vector<std::string>* const g_log = new std::vector<std::string>;
// Holds a class name as Name() gives it, such as "Nosepiece", without the serial, so the failure
// hits every instance of that class.
std::string* const g_failDeviceOf = new std::string;  // class whose put__Device fails
// Runs after each text an accessory stand-in takes (StandInOnStatus).
void (*g_onStatus)(void*) = nullptr;
// Handed back to the hook unread. It is written and read together with g_onStatus under g_logLock,
// because the two only make sense as a pair.
void* g_onStatusContext = nullptr;
// One counter for all classes: a Nosepiece made first is "Nosepiece#1" and a DSC made next is
// "DSC#2". The number therefore shows creation order across classes, and emptying the log does not
// restart it.
int g_nextSerial = 1;

// Appends one line under the lock. Calls from several threads therefore leave whole lines, in the
// order in which they got the lock.
void Record(const std::string& line)
{
    std::lock_guard guard(g_logLock);
    g_log->push_back(line);
}

// The laser unit stand-in's device: records the commands it is given.
class CRecordingDevice : public CComObjectRootEx<CComMultiThreadModel>,
                         public IDispatchImpl<IDevice, &IID_IDevice, &LIBID_QXSCOPELib> {
public:
    // IDispatch is answered through IDevice, the dual interface this class implements. The agile
    // entry lets callers in other apartments use the object directly, without a proxy, so its
    // calls may arrive on different threads.
    BEGIN_COM_MAP(CRecordingDevice)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY2(IDispatch, IDevice)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT get_Address(BSTR* pVal) override { return *pVal = kp::bstr::FromUtf8("laser"), S_OK; }
    // Connection and port locking succeed without keeping any state: get_Connected answers 1 even
    // after Disconnect or put_Connected(0).
    HRESULT Connect() override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT get_Connected(LONG* pVal) override { return *pVal = 1, S_OK; }
    HRESULT put_Connected(LONG) override { return S_OK; }
    HRESULT _LockPort() override { return S_OK; }
    HRESULT _UnlockPort() override { return S_OK; }
    HRESULT get_LastResponse(BSTR* pVal) override { return *pVal = kp::bstr::FromUtf8(""), S_OK; }
    // Gives the same reply to whatever command comes in. What a test can check is the logged line,
    // which has the cookie first and the command after it.
    HRESULT GetStringData(BSTR cookie, BSTR command, BSTR* pVal) override
    {
        Record("LaserDevice GetStringData " + kp::bstr::ToUtf8(cookie) + " " + kp::bstr::ToUtf8(command));
        // Frees the string the caller's variable already holds before replacing it. The variable
        // must therefore be null or a valid BSTR on entry; an uninitialized one would be freed as
        // garbage. SysFreeString accepts null.
        SysFreeString(*pVal);
        *pVal = kp::bstr::FromUtf8("laser reply");
        return S_OK;
    }
    // The status and long readers report success but leave the caller's variable as it was and log
    // nothing, so only string commands show up in the log.
    HRESULT GetStatusData(BSTR, BSTR, EnumStatus*) override { return S_OK; }
    HRESULT GetLongData(BSTR, BSTR, LONG*) override { return S_OK; }
    // The argument is left out of the log line: two commands that differ only in their argument
    // look the same to a test.
    HRESULT SendStringData(BSTR cookie, BSTR command, BSTR) override
    {
        Record("LaserDevice SendStringData " + kp::bstr::ToUtf8(cookie) + " " + kp::bstr::ToUtf8(command));
        return S_OK;
    }
    HRESULT SendStatusData(BSTR, BSTR, EnumStatus) override { return S_OK; }
    HRESULT SendLongData(BSTR, BSTR, LONG) override { return S_OK; }
    // Locking is accepted without remembering the cookie or the client, and get__LockCookie below
    // answers an empty text even after a successful _LockDevice.
    HRESULT _OnRefreshLock(BSTR) override { return S_OK; }
    HRESULT _LockDevice(BSTR, IDeviceClient*) override { return S_OK; }
    HRESULT _UnlockDevice(BSTR) override { return S_OK; }
    HRESULT _OnTimer() override { return S_OK; }
    HRESULT get__LockCookie(BSTR* pVal) override { return *pVal = kp::bstr::FromUtf8(""), S_OK; }
};

// One script registers all the classes: UpdateRegistry fills in CLSID for the class at hand, and
// MODULE stands for this library's path. NoRemove keeps the shared CLSID key when a class is
// unregistered, while ForceRemove drops the class's old key before writing the new one. With the
// threading model "Both" an object is created directly in its caller's apartment, whether that is
// single-threaded or multithreaded.
KP_REGISTRY_SCRIPTS({301, R"(HKCR
{
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Stand-in'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
})"});

template <class I, const CLSID* pclsid>
class CStandIn : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CStandIn<I, pclsid>, pclsid>,
                 public IDispatchImpl<I, &kp::IidOf<I>(), &LIBID_QXSCOPELib> {
public:
    // Defined once per class by STAND_IN below. The text starts each log line and is what
    // StandInFailDevice is compared with.
    static const char* Name();

    BEGIN_COM_MAP(CStandIn)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY_IID(IID__IDeviceLink, I)
        COM_INTERFACE_ENTRY2(IDispatch, I)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL bRegister)
    {
        // The map keeps only a pointer to this text, so the string has to live until the registry
        // call has returned.
        std::string clsid = kp::guid::ToString(*pclsid);
        // The pair of nulls ends the list; without it the reader of the map would run past the
        // array.
        const _ATL_REGMAP_ENTRY map[] = {{"CLSID", clsid.c_str()}, {nullptr, nullptr}};
        return _pAtlModule->UpdateRegistryFromResource(301, bRegister, map);
    }
    static UINT GetRegistryResourceID() { return 301; }

    // ATL calls this once while the object is being created, before the creator hands it out, so
    // m_name is set before the first logged call.
    HRESULT FinalConstruct()
    {
        // Number and "created" line are taken under one lock, so the log lists creations in serial
        // order even when several threads create objects at once. The line is pushed directly
        // because Record would lock the same mutex again.
        std::lock_guard guard(g_logLock);
        m_name = std::string(Name()) + "#" + std::to_string(g_nextSerial++);
        g_log->push_back(m_name + " created");
        return S_OK;
    }

    HRESULT get__LockCookie(BSTR* pVal) { return *pVal = kp::bstr::FromUtf8(m_cookie), S_OK; }
    // Stores the cookie for get__LockCookie and logs it. An empty cookie still leaves a line,
    // "Nosepiece#1 cookie " with its trailing space, which is how a test sees that a lock was
    // cleared.
    HRESULT put__LockCookie(BSTR newVal)
    {
        m_cookie = kp::bstr::ToUtf8(newVal);
        Record(m_name + " cookie " + m_cookie);
        return S_OK;
    }
    // Logs the text, runs the test's hook and only then updates the position. A hook that reads
    // the position during the call therefore still gets the previous one. The object is used again
    // after the hook, which may drop the last outside reference to the root, so the caller has to
    // keep this object alive until the call returns.
    HRESULT _OnStatusChanged(BSTR text)
    {
        std::string line = kp::bstr::ToUtf8(text);
        Record(m_name + " status " + line);
        void (*hook)(void*) = nullptr;
        void* context = nullptr;
        {
            // Copies hook and context together, then lets go of the lock before the call. A hook
            // may release objects that log their own disconnect, or may replace the hook itself;
            // both need this lock and would deadlock if it were still held.
            std::lock_guard guard(g_logLock);
            hook = g_onStatus;
            context = g_onStatusContext;
        }
        if (hook) hook(context);
        // A drive's position is the last number of its last POSITION text.
        if (line.find("POSITION ") != std::string::npos) {
            // The search cannot fail, because the text just matched contains a space. "DEVICE
            // VALUE: NOSEPIECE POSITION 3" gives 3, and a text whose last word is no number gives
            // 0. The accessory named in the text is not compared with this class, so any POSITION
            // text delivered here counts.
            size_t last = line.find_last_of(' ');
            m_position = LONG(std::strtol(line.c_str() + last + 1, nullptr, 10));
        }
        return S_OK;
    }
    // Only logs the request. The stored position stays as it was until a status text reports a new
    // one.
    HRESULT put_Position(VARIANT value)
    {
        // A variant of any type other than VT_I4 is logged as -1, which looks the same as a real
        // request for -1.
        Record(m_name + " put_Position " + std::to_string(value.vt == VT_I4 ? value.lVal : -1));
        return S_OK;
    }
    // Answers 0 until the first POSITION text has arrived.
    HRESULT get__Position(LONG* pVal)
    {
        *pVal = m_position;
        return S_OK;
    }
    // Opens no window; both arguments go to the log as plain numbers, parent first.
    HRESULT ShowWindow(LONG parent, LONG modal)
    {
        Record(m_name + " ShowWindow " + std::to_string(parent) + " " + std::to_string(modal));
        return S_OK;
    }
    // The laser unit makes its own recording device on the first request and returns the same one
    // afterwards, unless put__Device has already given it another. The other classes answer with
    // what they were given, which may be null, and still return S_OK.
    HRESULT get__Device(IDevice** pVal)
    {
        if (!m_device && std::string(Name()) == "QM5RLaser") {
            CComObject<CRecordingDevice>* made = nullptr;
            // The new object starts with a count of zero, and the assignment to m_device takes the
            // first reference. If creation fails, made stays null and so does the answer.
            CComObject<CRecordingDevice>::CreateInstance(&made);
            m_device = made;
        }
        *pVal = m_device;
        // The caller gets a reference of its own and has to release it.
        if (m_device) m_device->AddRef();
        return S_OK;
    }
    // Logs the pointer before it decides on failure, so a refused hand-over appears in the log
    // too. This is how a test can see that the root went on to the other objects after one had
    // failed.
    HRESULT put__Device(IDevice* newVal)
    {
        char text[32];
        // Prints the IDevice pointer as it came in. A test has to format the same interface
        // pointer of its fake, since another interface of the same object may have a different
        // address.
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(newVal));
        Record(m_name + " device " + text);
        {
            // A second, separate lock: Record has already taken and released it above. On a match
            // the method returns with the earlier device still in place.
            std::lock_guard guard(g_logLock);
            if (*g_failDeviceOf == Name()) return E_FAIL;
        }
        // Outside the lock, because the assignment releases the previous device and may run its
        // destructor.
        m_device = newVal;
        return S_OK;
    }
    // Members of some of the interfaces only: they override where the interface has them.
    HRESULT put__Port(EnumPort port)
    {
        // Logs the port as a number; the root's second DSC, for example, shows up as "DSC#2 port
        // 2".
        Record(m_name + " port " + std::to_string(int(port)));
        return S_OK;
    }
    // The accessory interfaces' members, unused by the root: not implemented.
    HRESULT get_Type(EnumAccessory*) { return E_NOTIMPL; }
    // These stubs neither log nor touch their output. A caller that starts to use one sees it only
    // through the E_NOTIMPL result, and a test that needs the member has to give it a body first.
    HRESULT get_Name(BSTR*) { return E_NOTIMPL; }
    HRESULT get_Unit(BSTR*) { return E_NOTIMPL; }
    HRESULT get_Value(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_Value(VARIANT) { return E_NOTIMPL; }
    HRESULT get__Value(LONG*) { return E_NOTIMPL; }
    HRESULT put__Value(LONG) { return E_NOTIMPL; }
    HRESULT get_LowerLimit(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__LowerLimit(LONG*) { return E_NOTIMPL; }
    HRESULT put__LowerLimit(LONG) { return E_NOTIMPL; }
    HRESULT get_UpperLimit(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__UpperLimit(LONG*) { return E_NOTIMPL; }
    HRESULT put__UpperLimit(LONG) { return E_NOTIMPL; }
    HRESULT get_Resolution(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__Resolution(LONG*) { return E_NOTIMPL; }
    HRESULT put__Resolution(LONG) { return E_NOTIMPL; }
    HRESULT get_IsMounted(VARIANT*) { return E_NOTIMPL; }
    HRESULT get__IsMounted(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsMounted(EnumStatus) { return E_NOTIMPL; }
    HRESULT Forward() { return E_NOTIMPL; }
    HRESULT Reverse() { return E_NOTIMPL; }
    HRESULT MoveAbsolute(LONG) { return E_NOTIMPL; }
    HRESULT MoveRelative(LONG) { return E_NOTIMPL; }
    // The VARIANT reading is refused while get__Position above answers with a LONG: the position
    // can be read only through the underscored member.
    HRESULT get_Position(VARIANT*) { return E_NOTIMPL; }
    HRESULT put__Position(LONG) { return E_NOTIMPL; }
    HRESULT Open() { return E_NOTIMPL; }
    HRESULT Close() { return E_NOTIMPL; }
    HRESULT get_IsOpened(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsOpened(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsOpened(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsOpened(EnumStatus) { return E_NOTIMPL; }
    HRESULT Increase() { return E_NOTIMPL; }
    HRESULT Decrease() { return E_NOTIMPL; }
    HRESULT On() { return E_NOTIMPL; }
    HRESULT Off() { return E_NOTIMPL; }
    HRESULT get_IsOn(VARIANT*) { return E_NOTIMPL; }
    HRESULT put_IsOn(VARIANT) { return E_NOTIMPL; }
    HRESULT get__IsOn(EnumStatus*) { return E_NOTIMPL; }
    HRESULT put__IsOn(EnumStatus) { return E_NOTIMPL; }
    HRESULT get_LastError(EnumAccessory, LONG*) { return E_NOTIMPL; }
    #include "tests/client/support/unused_leaf_members.h"
    // The database's members.
    HRESULT get_Objectives(IDbObjectives**) { return E_NOTIMPL; }
    HRESULT get_Condensers(IDbCondensers**) { return E_NOTIMPL; }
    HRESULT get_ExcitationFilters(IDbExcitationFilters**) { return E_NOTIMPL; }
    HRESULT get_BarrierFilters(IDbBarrierFilters**) { return E_NOTIMPL; }
    HRESULT get_FilterBlocks(IDbFilterBlocks**) { return E_NOTIMPL; }
    HRESULT get_DichroicMirrors(IDbDichroicMirrors**) { return E_NOTIMPL; }
    HRESULT get_ObjectiveTypes(IDbObjectiveTypes**) { return E_NOTIMPL; }
    HRESULT get_ObjectiveModels(IDbObjectiveModels**) { return E_NOTIMPL; }
    HRESULT get_ObjectiveMagnifications(IDbObjectiveMagnifications**) { return E_NOTIMPL; }
    HRESULT get_ObjectiveLyras(IDbObjectiveLyras**) { return E_NOTIMPL; }
    HRESULT get_ObjectiveWDTypes(IDbObjectiveWDTypes**) { return E_NOTIMPL; }
    HRESULT get_ObjectiveUsages(IDbObjectiveUsages**) { return E_NOTIMPL; }
    HRESULT get_PresetObjectives(LONG*) { return E_NOTIMPL; }
    HRESULT get_PresetCondensers(LONG*) { return E_NOTIMPL; }
    HRESULT get_PresetExcitationFilters(LONG*) { return E_NOTIMPL; }
    HRESULT get_PresetBarrierFilters(LONG*) { return E_NOTIMPL; }
    HRESULT get_PresetFilterBlocks(LONG*) { return E_NOTIMPL; }
    HRESULT get_PresetDichroicMirrors(LONG*) { return E_NOTIMPL; }
    HRESULT LockDevice(double) { return E_NOTIMPL; }
    HRESULT UnlockDevice() { return E_NOTIMPL; }
    // Succeeds, unlike its neighbours, and leaves no line in the log, so timer ticks do not
    // disturb a test that compares the whole log.
    HRESULT _OnTimer() { return S_OK; }
    // The line is the only effect: m_device is kept and later calls work as before. The test of
    // the root's release looks for it on the laser unit.
    HRESULT Disconnect()
    {
        Record(m_name + " disconnect");
        return S_OK;
    }

private:
    // Class name and serial, such as "ZDrive#4"; set in FinalConstruct and not changed afterwards.
    std::string m_name;
    std::string m_cookie;
    // An owning reference: a device handed over here lives at least until it is replaced or this
    // object ends.
    CComPtr<IDevice> m_device;
    LONG m_position = 0;
};

// Builds the alias and its Name() from one word: STAND_IN(Nosepiece) gives StandInNosepiece for
// INosepiece and CLSID_Nosepiece, with the name "Nosepiece". Interface and identifier must follow
// that naming. The specialization has to come before any code that would instantiate Name() for
// the same class.
#define STAND_IN(Coclass)                                                \
    using StandIn##Coclass = CStandIn<I##Coclass, &CLSID_##Coclass>;     \
    template <>                                                          \
    const char* StandIn##Coclass::Name()                                 \
    {                                                                    \
        return #Coclass;                                                 \
    }
// A class added here also needs a row in ObjectMap. If its interface has members the template does
// not cover, it needs a derived class as well, as Presets, Lasers and QM5RLaser have.
STAND_IN(Database)
STAND_IN(Nosepiece)
STAND_IN(CondenserCassette)
STAND_IN(FilterBlockCassette)
STAND_IN(BarrierFilterWheel)
STAND_IN(ExcitationFilterWheel)
STAND_IN(LightPathDrive)
STAND_IN(XDrive)
STAND_IN(YDrive)
STAND_IN(ZDrive)
STAND_IN(PiezoZDrive)
STAND_IN(Lyra)
STAND_IN(TIRF)
STAND_IN(DiaLamp)
STAND_IN(FiberIlluminator)
STAND_IN(DiaShutter)
STAND_IN(EpiShutter)
STAND_IN(AuxShutter)
STAND_IN(Analyzer)
STAND_IN(DSC)
STAND_IN(MainController)
STAND_IN(RemoteController)
STAND_IN(ErgoController)
STAND_IN(Presets)
STAND_IN(Lasers)
STAND_IN(QM5RLaser)
#undef STAND_IN

// The presets object's own members: none is used by the microscope root.
class CStandInPresetsObject : public StandInPresets {
public:
    // Makes the creator build this derived class. The declaration inherited from CComCoClass names
    // the template class, which still has pure members here and cannot be created. Name() is
    // inherited, so log lines still begin with "Presets#".
    DECLARE_AGGREGATABLE(CStandInPresetsObject)
    HRESULT get_Status(VARIANT*) override { return E_NOTIMPL; }
    // The derived classes do use override, so a change to the interface's signature stops the
    // build here instead of leaving a method that is never called.
    HRESULT get__Status(LONG*) override { return E_NOTIMPL; }
    HRESULT put__Status(LONG) override { return E_NOTIMPL; }
    HRESULT get_ZSeriesMaxSteps(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get__ZSeriesMaxSteps(LONG*) override { return E_NOTIMPL; }
    HRESULT put__ZSeriesMaxSteps(LONG) override { return E_NOTIMPL; }
    HRESULT get_MaxChannels(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get__MaxChannels(LONG*) override { return E_NOTIMPL; }
    HRESULT put__MaxChannels(LONG) override { return E_NOTIMPL; }
    HRESULT get_IsResumeEnabled(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get__IsResumeEnabled(EnumStatus*) override { return E_NOTIMPL; }
    HRESULT put__IsResumeEnabled(EnumStatus) override { return E_NOTIMPL; }
    HRESULT get_IsRunRecipe(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get__IsRunRecipe(EnumStatus*) override { return E_NOTIMPL; }
    HRESULT put__IsRunRecipe(EnumStatus) override { return E_NOTIMPL; }
    // The long parameter lists have to repeat the interface's types and order exactly, or override
    // is rejected; the parameters stay unnamed because none is read.
    HRESULT SaveObservationMode(BSTR, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT ReadObservationMode(BSTR, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RunObservationMode(BSTR) override { return E_NOTIMPL; }
    HRESULT RemoveObservationMode(BSTR) override { return E_NOTIMPL; }
    HRESULT ResetObservationMode() override { return E_NOTIMPL; }
    HRESULT GetObservationModeName(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ObservationModeCount(LONG*) override { return E_NOTIMPL; }
    HRESULT SaveObservationMode2(BSTR, double, double, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT ReadObservationMode2(BSTR, double*, double*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveObservationMode2(BSTR) override { return E_NOTIMPL; }
    HRESULT SaveObservationModeAOM(BSTR, double, double, double, LONG, LONG, LONG) override { return E_NOTIMPL; }
    // The readers leave all their outputs unwritten, so a caller must look at the result before it
    // uses any of the values.
    HRESULT ReadObservationModeAOM(BSTR, double*, double*, double*, LONG*, LONG*, LONG*) override
    {
        return E_NOTIMPL;
    }
    HRESULT RemoveObservationModeAOM(BSTR) override { return E_NOTIMPL; }
    // The recipe members.
    HRESULT _AddFPGA(LONG, LONG) override { return E_NOTIMPL; }
    // As with the rest of this class, nothing is stored: an _AddFPGA before this call makes no
    // difference to the answer.
    HRESULT _GetFPGA(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT _AddLine(LONG, EnumAccessory, EnumCommandType, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _GetLine(LONG, LONG, EnumAccessory*, EnumCommandType*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT _RemoveLine(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get__LineCount(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT _Run(LONG) override { return E_NOTIMPL; }
    HRESULT _Abort() override { return E_NOTIMPL; }
    HRESULT _Resume() override { return E_NOTIMPL; }
    HRESULT get__RepeatCount(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put__RepeatCount(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _AddPosition(EnumAccessory, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _GetPosition(EnumAccessory, LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT _RemovePosition(EnumAccessory, LONG) override { return E_NOTIMPL; }
    HRESULT get__TableCount(EnumAccessory, LONG*) override { return E_NOTIMPL; }
    HRESULT SetCameraAndShutter(LONG, LONG, LONG, EnumStatus) override { return E_NOTIMPL; }
    HRESULT SetInitialPosition(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Setup(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) override { return E_NOTIMPL; }
    // Nothing is started, so Abort and Resume have no run to act on and refuse in the same way.
    HRESULT Run(LONG, EnumStatus) override { return E_NOTIMPL; }
    HRESULT Abort() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }
    HRESULT AddChannel(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetChannel(LONG, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveChannel(LONG) override { return E_NOTIMPL; }
    HRESULT get_ChannelCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get_AccessoryForChannelOffset(EnumAccessory*) override { return E_NOTIMPL; }
    HRESULT put_AccessoryForChannelOffset(EnumAccessory) override { return E_NOTIMPL; }
    HRESULT get_ChannelCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_ChannelCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT SetZRange(LONG, LONG, LONG, LONG, EnumAccessory) override { return E_NOTIMPL; }
    HRESULT GetZRange(LONG*, LONG*, LONG*, LONG*, EnumAccessory*) override { return E_NOTIMPL; }
    HRESULT get_Speed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Speed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Tolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Tolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_ZSeriesCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_ZSeriesCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT SetZRangeOfChannel(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetZRangeOfChannel(LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    // The spelling is that of the interface; a corrected name would override nothing and would not
    // compile.
    HRESULT get_AccesorryForChangeZRangeOfEachChannel(EnumAccessory*) override { return E_NOTIMPL; }
    HRESULT put_AccesorryForChangeZRangeOfEachChannel(EnumAccessory) override { return E_NOTIMPL; }
    HRESULT AddPoint(LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetPoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemovePoint(LONG) override { return E_NOTIMPL; }
    HRESULT get_PointCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Xspeed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Xspeed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Yspeed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Yspeed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Zspeed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Zspeed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Xtolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Xtolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_Ytolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Ytolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_Ztolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Ztolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_MultiPointCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_MultiPointCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT get_ZDriveMode(EnumZDriveMode*) override { return E_NOTIMPL; }
    HRESULT put_ZDriveMode(EnumZDriveMode) override { return E_NOTIMPL; }
    HRESULT SetStepMove(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetStepMove(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT get_StepMoveCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_StepMoveCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT get_IsUseStepMove(EnumStatus*) override { return E_NOTIMPL; }
    HRESULT put_IsUseStepMove(EnumStatus) override { return E_NOTIMPL; }
    HRESULT AddRelativePoint(LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    // Absolute and relative points are separate sets of members in the interface, so each needs
    // its own stubs although the signatures are alike.
    HRESULT GetRelativePoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveRelativePoint(LONG) override { return E_NOTIMPL; }
    HRESULT get_RelativePointCount(LONG*) override { return E_NOTIMPL; }
    HRESULT put_RelativePointCount(LONG) override { return E_NOTIMPL; }
    HRESULT get_RelativePointCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_RelativePointCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT get_RelativeZDriveMode(EnumZDriveMode*) override { return E_NOTIMPL; }
    HRESULT put_RelativeZDriveMode(EnumZDriveMode) override { return E_NOTIMPL; }
    HRESULT get_IsUseRelativePoint(EnumStatus*) override { return E_NOTIMPL; }
    HRESULT put_IsUseRelativePoint(EnumStatus) override { return E_NOTIMPL; }
    HRESULT RunEx(LONG, LONG, EnumStatus) override { return E_NOTIMPL; }
    HRESULT SetupEx(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) override { return E_NOTIMPL; }
    HRESULT SetChannelOfSheet(LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_ShutterModeOfZSeries(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShutterModeOfZSeries(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveAllChannel() override { return E_NOTIMPL; }
    HRESULT RemoveAllPosition() override { return E_NOTIMPL; }
    // Returns at once with the failure and does not block, so an unexpected wait shows up as an
    // error rather than as a hanging test.
    HRESULT WaitCallBack(LONG) override { return E_NOTIMPL; }
    HRESULT Get_Line(LONG, EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder, LONG*) override { return E_NOTIMPL; }
    HRESULT get__LinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__RemainRepeatCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get__XLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__YLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__ZLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__PiezoLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__OffsetLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT AccessoryLock(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT AccessoryUnlock() override { return E_NOTIMPL; }
    HRESULT CaptureTriggerAccessory(EnumAccessory, LONG) override { return E_NOTIMPL; }
    HRESULT RoundTriggerAccessory(EnumAccessory, LONG) override { return E_NOTIMPL; }
};

// The lasers object's own members: none is used by the microscope root.
class CStandInLasersObject : public StandInLasers {
public:
    // As in the presets class, the creator has to be pointed at the class that completes the
    // interface.
    DECLARE_AGGREGATABLE(CStandInLasersObject)
    HRESULT Connect(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_LaserPowerDevicesCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetLaserDeviceType(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetLaserSource(LONG, EnumLaserSource) override { return E_NOTIMPL; }
    HRESULT GetLaserSource(LONG, EnumLaserSource*) override { return E_NOTIMPL; }
    HRESULT SetLaserPower(LONG, double) override { return E_NOTIMPL; }
    HRESULT GetLaserPower(LONG, double*) override { return E_NOTIMPL; }
// Expands to three refusing members per parameter: LASER_PARAM(IsMounted, EnumStatus) gives
// get_IsMounted with a VARIANT, and get__IsMounted and put__IsMounted with EnumStatus. The macro
// is undefined after its use because the next class defines it again.
#define LASER_PARAM(Name, Type)                                          \
    HRESULT get_##Name(VARIANT*) override { return E_NOTIMPL; }          \
    HRESULT get__##Name(Type*) override { return E_NOTIMPL; }            \
    HRESULT put__##Name(Type) override { return E_NOTIMPL; }
    // The second argument must be the exact type in the interface: the shutter's open state is a
    // LONG here, not an EnumStatus.
    LASER_PARAM(IsMounted, EnumStatus)
    LASER_PARAM(PowerCntlAccessory, EnumLaserPowerType)
    LASER_PARAM(ShutterType, EnumLaserShutterType)
    LASER_PARAM(IsOpenShutter, LONG)
#undef LASER_PARAM
};

// The laser unit root's own members: none is used by the microscope root.
class CStandInLaserUnit : public StandInQM5RLaser {
public:
    // Name, cookie, device and disconnect handling still come from the template, so this object
    // logs as "QM5RLaser#" with its serial even though its own members below are all refused.
    DECLARE_AGGREGATABLE(CStandInLaserUnit)
    HRESULT get_Device(IKavroLaserDevice**) override { return E_NOTIMPL; }
    // Not to be confused with the underscored put__Device and get__Device of the template: those
    // take and return an IDevice and do work, while this pair for IKavroLaserDevice is refused.
    HRESULT put_Device(IKavroLaserDevice*) override { return E_NOTIMPL; }
    HRESULT get_Devices(IKavroLaserDevices**) override { return E_NOTIMPL; }
    HRESULT get_LaserPowerDevicesCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetLaserDeviceType(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT Connect(LONG) override { return E_NOTIMPL; }
#define LASER_PARAM(Name, Type)                                          \
    HRESULT get_##Name(VARIANT*) override { return E_NOTIMPL; }          \
    HRESULT get__##Name(Type*) override { return E_NOTIMPL; }            \
    HRESULT put__##Name(Type) override { return E_NOTIMPL; }
    // Each row stands for three overrides, so a row with a wrong name or type fails to compile in
    // up to three places.
    LASER_PARAM(IsMounted, EnumStatus)
    LASER_PARAM(PowerCntlAccessory, EnumLaserPowerType)
    LASER_PARAM(ShutterType, EnumLaserShutterType)
    LASER_PARAM(IsOpenShutter, LONG)
    LASER_PARAM(IsControlled, EnumStatus)
    LASER_PARAM(IsInterlocked, EnumStatus)
    LASER_PARAM(FiberSwitcherPosition, LONG)
    LASER_PARAM(IsLaserPowerSettingMode, EnumStatus)
    LASER_PARAM(IsRunChannelSequence, EnumStatus)
    LASER_PARAM(DSCPolarity, EnumPolarity)
    LASER_PARAM(IsLaserPowerChanged, LONG)
#undef LASER_PARAM
    HRESULT OpenCloseShutter(LONG) override { return E_NOTIMPL; }
    // Power values are not kept, so a reading cannot return what was set before; both directions
    // report E_NOTIMPL.
    HRESULT SetLaserPower(LONG, double) override { return E_NOTIMPL; }
    HRESULT GetLaserPower(LONG, double*) override { return E_NOTIMPL; }
    HRESULT ResetInterlock() override { return E_NOTIMPL; }
    HRESULT ReadVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetLaserPowerEx(LONG, double, LONG) override { return E_NOTIMPL; }
    HRESULT SetLaserPowers(double, double, double, double, double, double, double, double) override
    {
        return E_NOTIMPL;
    }
    // All eight outputs stay untouched.
    HRESULT GetLaserPowers(double*, double*, double*, double*, double*, double*, double*, double*) override
    {
        return E_NOTIMPL;
    }
    HRESULT AddChannel(LONG) override { return E_NOTIMPL; }
    HRESULT AddChannelWithPower(LONG, double) override { return E_NOTIMPL; }
    HRESULT RemoveChannel(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveAllChannel() override { return E_NOTIMPL; }
    HRESULT GetChannelCount(LONG*) override { return E_NOTIMPL; }
    // The channel sequence members hold no list of channels, so setting up, running and aborting
    // are refused whatever was added before.
    HRESULT SetupChannelSequence(LONG) override { return E_NOTIMPL; }
    HRESULT RunChannelSequence() override { return E_NOTIMPL; }
    HRESULT AbortChannelSequence() override { return E_NOTIMPL; }
    HRESULT DefineSimulatorLaserDeviceType(LONG) override { return E_NOTIMPL; }
    HRESULT SaveObservationModeQM5R(BSTR, double, double, double, double, double, double, double, double, LONG,
                                    LONG, LONG, LONG, LONG, LONG, LONG) override
    {
        return E_NOTIMPL;
    }
    // Takes pointers where SaveObservationModeQM5R takes values, in the same order: the name,
    // eight doubles, then seven longs.
    HRESULT ReadObservationModeQM5R(BSTR, double*, double*, double*, double*, double*, double*, double*, double*,
                                    LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) override
    {
        return E_NOTIMPL;
    }
    HRESULT RunLaserObservationMode(BSTR) override { return E_NOTIMPL; }
    HRESULT ResetLaserObservationMode() override { return E_NOTIMPL; }
    HRESULT RemoveLaserObservationMode(BSTR) override { return E_NOTIMPL; }
};

// Ties each class identifier to the class that serves it; registration and class lookup both go
// through this table, so a class without a row is neither registered nor creatable. The last three
// rows name the derived classes, because their plain STAND_IN aliases leave interface members
// pure.
BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_Database, StandInDatabase)
    OBJECT_ENTRY(CLSID_Nosepiece, StandInNosepiece)
    OBJECT_ENTRY(CLSID_CondenserCassette, StandInCondenserCassette)
    OBJECT_ENTRY(CLSID_FilterBlockCassette, StandInFilterBlockCassette)
    OBJECT_ENTRY(CLSID_BarrierFilterWheel, StandInBarrierFilterWheel)
    OBJECT_ENTRY(CLSID_ExcitationFilterWheel, StandInExcitationFilterWheel)
    OBJECT_ENTRY(CLSID_LightPathDrive, StandInLightPathDrive)
    OBJECT_ENTRY(CLSID_XDrive, StandInXDrive)
    OBJECT_ENTRY(CLSID_YDrive, StandInYDrive)
    OBJECT_ENTRY(CLSID_ZDrive, StandInZDrive)
    OBJECT_ENTRY(CLSID_PiezoZDrive, StandInPiezoZDrive)
    OBJECT_ENTRY(CLSID_Lyra, StandInLyra)
    OBJECT_ENTRY(CLSID_TIRF, StandInTIRF)
    OBJECT_ENTRY(CLSID_DiaLamp, StandInDiaLamp)
    OBJECT_ENTRY(CLSID_FiberIlluminator, StandInFiberIlluminator)
    OBJECT_ENTRY(CLSID_DiaShutter, StandInDiaShutter)
    OBJECT_ENTRY(CLSID_EpiShutter, StandInEpiShutter)
    OBJECT_ENTRY(CLSID_AuxShutter, StandInAuxShutter)
    OBJECT_ENTRY(CLSID_Analyzer, StandInAnalyzer)
    OBJECT_ENTRY(CLSID_DSC, StandInDSC)
    OBJECT_ENTRY(CLSID_MainController, StandInMainController)
    OBJECT_ENTRY(CLSID_RemoteController, StandInRemoteController)
    OBJECT_ENTRY(CLSID_ErgoController, StandInErgoController)
    OBJECT_ENTRY(CLSID_Presets, CStandInPresetsObject)
    OBJECT_ENTRY(CLSID_Lasers, CStandInLasersObject)
    OBJECT_ENTRY(CLSID_QM5RLaser, CStandInLaserUnit)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;

// Gives the module its class table when the library is loaded, before a class can be asked for.
// Other reasons, such as a thread starting or the process leaving, need no work, and TRUE lets the
// load go on.
BOOL Entry(HMODULE self, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) g_module->Init(ObjectMap, self, nullptr);
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

}  // namespace

extern "C" KP_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    KP_MODULE_USE();
    return g_module->GetClassObject(rclsid, riid, ppv);
}

// Refuses every unload. The test keeps raw function pointers into this library, and the log and
// the switches live in it; unloading would leave those pointers dangling and lose that state.
extern "C" KP_API HRESULT DllCanUnloadNow() { return S_FALSE; }

// Writes the registry script for each row of ObjectMap. FALSE leaves out the registration of a
// type library. It must have run before the root is created, or the root's requests for these
// classes find nothing.
extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    return g_module->RegisterServer(FALSE);
}

// The log so far, emptied.
extern "C" KP_API void StandInTakeLog(std::vector<std::string>* out)
{
    // The lock makes the hand-over one step: a line recorded at the same time lands either in this
    // result or in the next one, and is not lost.
    std::lock_guard guard(g_logLock);
    // Swapping moves the lines out without copying. The vector crosses the library boundary, so
    // test and library have to be built with the same standard library.
    out->swap(*g_log);
    // After the swap the log holds whatever the caller's vector contained before; that is dropped
    // here, so the next result begins with new lines only.
    g_log->clear();
}

// From now on put__Device of the class named `coclass` fails (empty: none).
extern "C" KP_API void StandInFailDevice(const char* coclass)
{
    // The name is copied, so the caller's buffer may go away afterwards; it must not be null. One
    // class at a time can fail, since each call replaces the name before it.
    std::lock_guard guard(g_logLock);
    *g_failDeviceOf = coclass;
}

// From now on `hook(context)` runs after each status text an accessory takes (null: nothing).
extern "C" KP_API void StandInOnStatus(void (*hook)(void*), void* context)
{
    // Hook and context change under one lock, so a status call cannot pair the new hook with the
    // old context. A call that has already copied the former pair still runs it, so the former
    // context must stay valid until such deliveries are over.
    std::lock_guard guard(g_logLock);
    g_onStatus = hook;
    g_onStatusContext = context;
}
