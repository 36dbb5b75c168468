// Late-bound calls into hand-written IKavroQxDevices / IKavroQxDevice objects whose IDispatch
// is the generic Dispatcher over the generated descriptions.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/dispatcher.h"
#include "platform/com/automation/error_info.h"
#include "tests/support/device_client_stub.h"

namespace {

using kp::com::Dispatcher;

std::string Text(BSTR b) { return kp::bstr::ToUtf8(b); }

// Answers every IDeviceClient call with E_NOTIMPL: only its identity matters here.
class Client final : public kp::testing::DeviceClientStub<IDeviceClient> {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // IDeviceClient derives from _IDeviceLink, so one pointer serves all four identifiers.
        // This answer is what lets "@client" pass as the IDeviceClient argument of _LockDevice.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID__IDeviceLink || riid == IID_IDeviceClient)
            *out = static_cast<IDeviceClient*>(this);
        return *out ? S_OK : E_NOINTERFACE;
    }
    // Fixed counts: the object is a member of Device and lives as long as that, so no Release may
    // destroy it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Records each call as text; SendLongData's argument picks a failure mode.
class Device final : public IKavroQxDevice {
public:
    // Holds only the latest call, because Log assigns and does not append. It stays empty until a
    // member is reached, which the refusal tests rely on.
    std::string log;

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // IDeviceClient is not among the answers; the coercion test uses this object as the one
        // that must be refused for _LockDevice.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPort || riid == IID_IDevice ||
            riid == IID_IKavroQxDevice)
            *out = static_cast<IKavroQxDevice*>(this);
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 1, S_OK; }
    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** ti) override { return dispatcher_.GetTypeInfo(i, lcid, ti); }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override
    {
        return dispatcher_.GetIDsOfNames(riid, names, n, lcid, ids);
    }
    // Dispatcher decodes the arguments and calls back into the members below on the pointer given
    // here. The pointer must be the interface for which dispatcher_ was built, hence the explicit
    // cast.
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a) override
    {
        return dispatcher_.Invoke(static_cast<IKavroQxDevice*>(this), id, riid, lcid, flags, p, r, e, a);
    }

    // The comma expression logs, then sets the result, then returns S_OK. The new string belongs
    // to the caller; in these tests it ends in Call::result and is freed by VariantClear.
    HRESULT get_Address(BSTR* v) override { return Log("get_Address"), *v = kp::bstr::FromUtf8("COM3"), S_OK; }
    HRESULT Connect() override { return Log("Connect"); }
    HRESULT Disconnect() override { return Log("Disconnect"); }
    HRESULT get_Connected(LONG* v) override { return Log("get_Connected"), *v = 1, S_OK; }
    HRESULT put_Connected(LONG v) override { return Log("put_Connected(" + std::to_string(v) + ")"); }
    HRESULT _LockPort() override { return Log("_LockPort"); }
    HRESULT _UnlockPort() override { return Log("_UnlockPort"); }
    HRESULT get_LastResponse(BSTR* v) override { return Log("get_LastResponse"), *v = kp::bstr::FromUtf8("OK"), S_OK; }
    HRESULT GetStringData(BSTR c, BSTR cmd, BSTR* v) override
    {
        Log("GetStringData(" + Text(c) + "," + Text(cmd) + "," + Text(*v) + ")");
        // The replacement is built from the old string and so must exist before that string is
        // freed. "in" comes back as "in!".
        BSTR next = kp::bstr::FromUtf8(Text(*v) + "!");
        SysFreeString(*v);  // in-out: the callee replaces the value it was given
        *v = next;
        return S_OK;
    }
    HRESULT GetStatusData(BSTR c, BSTR cmd, EnumStatus* v) override
    {
        // Logs the incoming value first, since the next line overwrites it; this shows that the in
        // half of in-out arrives.
        Log("GetStatusData(" + Text(c) + "," + Text(cmd) + "," + std::to_string(*v) + ")");
        *v = StatusTrue;
        return S_OK;
    }
    HRESULT GetLongData(BSTR c, BSTR cmd, LONG* v) override
    {
        Log("GetLongData(" + Text(c) + "," + Text(cmd) + "," + std::to_string(*v) + ")");
        *v += 1;
        return S_OK;
    }
    HRESULT SendStringData(BSTR c, BSTR cmd, BSTR a) override
    {
        return Log("SendStringData(" + Text(c) + "," + Text(cmd) + "," + Text(a) + ")");
    }
    HRESULT SendStatusData(BSTR c, BSTR cmd, EnumStatus s) override
    {
        return Log("SendStatusData(" + Text(c) + "," + Text(cmd) + "," + std::to_string(s) + ")");
    }
    // Chooses its result from the argument: -1 fails with error information, -2 fails without it,
    // 1 returns S_FALSE and other values return S_OK. The call is logged before the choice, so a
    // failing call leaves its text as well.
    HRESULT SendLongData(BSTR c, BSTR cmd, LONG a) override
    {
        Log("SendLongData(" + Text(c) + "," + Text(cmd) + "," + std::to_string(a) + ")");
        if (a == -1) return Fail();
        if (a == -2) return E_FAIL;  // fails without error information
        return a == 1 ? S_FALSE : S_OK;
    }
    HRESULT _OnRefreshLock(BSTR c) override { return Log("_OnRefreshLock(" + Text(c) + ")"); }
    HRESULT _LockDevice(BSTR c, IDeviceClient* client) override
    {
        // Compares addresses, so the log says "client" only if the very object named by "@client"
        // arrives as an IDeviceClient pointer.
        return Log("_LockDevice(" + Text(c) + "," + (client == &lockClient ? "client" : "other") + ")");
    }
    HRESULT _UnlockDevice(BSTR c) override { return Log("_UnlockDevice(" + Text(c) + ")"); }
    HRESULT _OnTimer() override { return Log("_OnTimer"); }
    HRESULT get__LockCookie(BSTR* v) override { return Log("get__LockCookie"), *v = kp::bstr::FromUtf8("ck"), S_OK; }
    HRESULT get_Overlapped(LONG* v) override { return Log("get_Overlapped"), *v = 0, S_OK; }
    HRESULT put_Overlapped(LONG v) override { return Log("put_Overlapped(" + std::to_string(v) + ")"); }
    HRESULT WaitForDevice(LONG t, LONG* v) override { return Log("WaitForDevice(" + std::to_string(t) + ")"), *v = 3, S_OK; }
    HRESULT _ResetWait() override { return Log("_ResetWait"); }
    HRESULT get_IsAvailable(LONG* v) override { return Log("get_IsAvailable"), *v = 1, S_OK; }
    HRESULT get_ControllerType(LONG* v) override { return Log("get_ControllerType"), *v = 5, S_OK; }
    HRESULT get_LastError(LONG code, LONG* v) override
    {
        return Log("get_LastError(" + std::to_string(code) + ")"), *v = 40 + code, S_OK;
    }
    HRESULT _OnPollingTimer() override { return Log("_OnPollingTimer"); }
    // The two outputs differ, 100 and 200, so values written back to the wrong argument would
    // show.
    HRESULT WaitForLyra(LONG t, LONG* v, LONG* s) override
    {
        Log("WaitForLyra(" + std::to_string(t) + ")");
        *v = 100;
        *s = 200;
        return S_OK;
    }

    Client lockClient;

private:
    HRESULT Log(const std::string& call) { return log = call, S_OK; }

    // Leaves an error object in the thread's slot and returns the code that goes with it.
    // SetErrorInfo keeps its own reference, so both references obtained here are released.
    // Dispatcher is expected to turn the pair into DISP_E_EXCEPTION.
    static HRESULT Fail()
    {
        ICreateErrorInfo* create = nullptr;
        if (FAILED(CreateErrorInfo(&create))) return E_OUTOFMEMORY;
        create->SetGUID(IID_IKavroQxDevice);
        create->SetSource(const_cast<LPOLESTR>(u"Kavro.KavroQxS.KavroQxDevice.1"));
        create->SetDescription(const_cast<LPOLESTR>(u"Device Error #3: 3"));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        info->Release();
        create->Release();
        return QXS_ERROR_PORTTIMEOUT;
    }

    // The lookup result is dereferenced, so the generated description must be registered before a
    // Device is constructed.
    Dispatcher dispatcher_{*kp::com::FindInterface(IID_IKavroQxDevice)};
};

// A collection around one object: whatever index is asked for, get_Item returns the same device,
// while get_Count reports 2. Calls on the collection go to its own log, apart from the device's.
class Devices final : public IKavroQxDevices {
public:
    Device device;
    std::string log;

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKavroQxDevices) *out = this;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 1, S_OK; }
    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** ti) override { return dispatcher_.GetTypeInfo(i, lcid, ti); }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override
    {
        return dispatcher_.GetIDsOfNames(riid, names, n, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a) override
    {
        return dispatcher_.Invoke(this, id, riid, lcid, flags, p, r, e, a);
    }
    HRESULT get_Count(LONG* v) override { return log = "get_Count", *v = 2, S_OK; }
    HRESULT get_Item(LONG i, IKavroQxDevice** v) override
    {
        log = "get_Item(" + std::to_string(i) + ")";
        device.AddRef();
        *v = &device;
        return S_OK;
    }
    // Returns the collection itself, since the test checks only that a non-null IUnknown comes
    // back.
    HRESULT get__NewEnum(IUnknown** v) override { return log = "get__NewEnum", *v = this, S_OK; }
    HRESULT Refresh() override { return log = "Refresh", S_OK; }

private:
    Dispatcher dispatcher_{*kp::com::FindInterface(IID_IKavroQxDevices)};
};

// Caller-side arguments written as text: "abc" a BSTR, "#5" a long, "%2.5" a double,
// "&#5" / "&abc" a long / BSTR by reference, "&v#5" a VARIANT by reference holding a long,
// "@client" the lock client, "@device" the device (no IDeviceClient).
class Call {
public:
    // Builds the DISPPARAMS that Invoke expects, with arguments last to first: {"ck", "cmd", "#9"}
    // puts 9 at rgvarg[0] and "ck" at rgvarg[2]. The pointer to args_ is taken after the loop,
    // because growing the vector may move its elements. params_ points into this object, so a Call
    // is used where it is built and not copied.
    Call(Devices& objects, const std::vector<std::string>& args, bool put = false) : objects_(objects)
    {
        for (auto it = args.rbegin(); it != args.rend(); ++it) args_.push_back(Make(*it));
        params_.rgvarg = args_.data();
        params_.cArgs = UINT(args_.size());
        // Automation marks the new value of a property put as an argument named
        // DISPID_PROPERTYPUT.
        if (put) {
            params_.rgdispidNamedArgs = &putId_;
            params_.cNamedArgs = 1;
        }
        VariantInit(&result);
    }
    // Frees what the caller owns after Invoke. VariantClear on a by-reference VARIANT does not
    // free what it points to, so strings_ and variants_ get their own loops. If a member replaced
    // an in-out string, the slot in strings_ already holds the new one.
    ~Call()
    {
        for (VARIANT& v : args_) VariantClear(&v);
        for (BSTR b : strings_) SysFreeString(b);
        for (VARIANT& v : variants_) VariantClear(&v);
        VariantClear(&result);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }

    HRESULT On(IDispatch* target, DISPID id, WORD flags)
    {
        return target->Invoke(id, IID_NULL, 0, flags, &params_, &result, &excep, &argErr);
    }
    DISPPARAMS& Params() { return params_; }
    // The index counts values of this type in the order Make created them, which is from the last
    // argument to the first. With {"#10", "&#0", "&#1"}, LongRef(0) would hold the 1 and
    // LongRef(1) the 0; "#10" is by value and has no entry.
    LONG LongRef(size_t i) { return longs_[i]; }
    BSTR StringRef(size_t i) { return strings_[i]; }
    VARIANT& VariantRef(size_t i) { return variants_[i]; }

    VARIANT result;
    EXCEPINFO excep{};
    // 999 is no possible index here, so an unchanged value shows that Invoke reported no argument.
    UINT argErr = 999;

private:
    // Decodes one argument by its prefix. The longer prefixes come first: if "&" were tested
    // earlier, "&v#5" would become the string "v#5" and "&#5" the string "#5". Text without a
    // prefix is a BSTR even if it looks like a number, which the coercion test uses for "42".
    VARIANT Make(const std::string& s)
    {
        VARIANT v;
        VariantInit(&v);
        if (s.rfind("&v#", 0) == 0) {
            variants_.emplace_back();
            VariantInit(&variants_.back());
            variants_.back().vt = VT_I4;
            variants_.back().lVal = std::stoi(s.substr(3));
            // The argument refers to a whole VARIANT, so the callee can rewrite its type as well
            // as its value.
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &variants_.back();
        } else if (s.rfind("&#", 0) == 0) {
            longs_.push_back(std::stoi(s.substr(2)));
            v.vt = VT_BYREF | VT_I4;
            v.plVal = &longs_.back();
        } else if (s[0] == '&') {
            strings_.push_back(kp::bstr::FromUtf8(s.substr(1)));
            v.vt = VT_BYREF | VT_BSTR;
            v.pbstrVal = &strings_.back();
        } else if (s[0] == '#') {
            v.vt = VT_I4;
            v.lVal = std::stoi(s.substr(1));
        } else if (s[0] == '%') {
            v.vt = VT_R8;
            v.dblVal = std::stod(s.substr(1));
        } else if (s == "@client" || s == "@device") {
            // The pointer is stored without AddRef although VariantClear will release it; this
            // works because Client and Device have fixed counts.
            v.vt = VT_DISPATCH;
            v.pdispVal = s == "@client" ? static_cast<IDispatch*>(&objects_.device.lockClient)
                                        : static_cast<IDispatch*>(&objects_.device);
        } else {
            v.vt = VT_BSTR;
            v.bstrVal = kp::bstr::FromUtf8(s);
        }
        return v;
    }

    Devices& objects_;
    std::vector<VARIANT> args_;
    std::deque<LONG> longs_;  // deques: references into them stay valid as they grow
    std::deque<BSTR> strings_;
    std::deque<VARIANT> variants_;
    DISPPARAMS params_{};
    // A member and not a local of the constructor, because rgdispidNamedArgs still points to it
    // when On runs.
    DISPID putId_ = DISPID_PROPERTYPUT;
};

// Renders a result for comparison with the table. Quotes keep a string apart from a number, so '5'
// and 5 differ, and pointers are reduced to null or not null. An untouched result shows as an
// empty string.
std::string Show(const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY: return "";
    case VT_I4: return std::to_string(v.lVal);
    case VT_BSTR: return "'" + Text(v.bstrVal) + "'";
    case VT_DISPATCH: return v.pdispVal ? "dispatch" : "null dispatch";
    case VT_UNKNOWN: return v.punkVal ? "unknown" : "null unknown";
    default: return "vt " + std::to_string(v.vt);
    }
}

// Returns the DISPID for a name, or the failing HRESULT in its place, so that a mismatch in the
// test prints the cause. wide must stay alive during the call, because names points into it.
DISPID IdOf(IDispatch* target, const std::string& name)
{
    std::u16string wide = kp::text::ToUtf16(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = 12345;
    HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return hr == S_OK ? id : DISPID(hr);
}

// For each row, resolves the name, calls by DISPID and compares the member reached and the value
// returned. A property's getter and putter share a DISPID, and flags alone choose between them: 12
// reaches get_Connected or put_Connected.
TEST(KavroQxSDispatch, EveryMemberAnswersByNameAndDispid)
{
    const WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
    struct Row {
        bool collection;
        const char* name;
        DISPID dispid;
        WORD flags;
        std::vector<std::string> args;
        const char* call;
        // Show's rendering of the returned value; empty for members without a retval parameter,
        // even when they write to out arguments as WaitForLyra does.
        const char* result;
    } rows[] = {
        {false, "Address", 1, G, {}, "get_Address", "'COM3'"},
        {false, "Connect", 10, M, {}, "Connect", ""},
        {false, "Disconnect", 11, M, {}, "Disconnect", ""},
        {false, "Connected", 12, G, {}, "get_Connected", "1"},
        {false, "Connected", 12, P, {"#0"}, "put_Connected(0)", ""},
        {false, "_LockPort", 13, M, {}, "_LockPort", ""},
        {false, "_UnlockPort", 14, M, {}, "_UnlockPort", ""},
        {false, "LastResponse", 15, G, {}, "get_LastResponse", "'OK'"},
        {false, "GetStringData", 20, M, {"ck", "cmd", "&in"}, "GetStringData(ck,cmd,in)", ""},
        {false, "GetStatusData", 21, M, {"ck", "cmd", "&v#-1"}, "GetStatusData(ck,cmd,-1)", ""},
        {false, "GetLongData", 22, M, {"ck", "cmd", "&#7"}, "GetLongData(ck,cmd,7)", ""},
        {false, "SendStringData", 23, M, {"ck", "cmd", "arg"}, "SendStringData(ck,cmd,arg)", ""},
        {false, "SendStatusData", 24, M, {"ck", "cmd", "#1"}, "SendStatusData(ck,cmd,1)", ""},
        {false, "SendLongData", 25, M, {"ck", "cmd", "#9"}, "SendLongData(ck,cmd,9)", ""},
        {false, "_OnRefreshLock", 26, M, {"ck"}, "_OnRefreshLock(ck)", ""},
        {false, "_LockDevice", 27, M, {"ck", "@client"}, "_LockDevice(ck,client)", ""},
        {false, "_UnlockDevice", 28, M, {"ck"}, "_UnlockDevice(ck)", ""},
        {false, "_OnTimer", 29, M, {}, "_OnTimer", ""},
        {false, "_LockCookie", 30, G, {}, "get__LockCookie", "'ck'"},
        {false, "Overlapped", 34, G, {}, "get_Overlapped", "0"},
        {false, "Overlapped", 34, P, {"#1"}, "put_Overlapped(1)", ""},
        {false, "WaitForDevice", 35, M, {"#60000"}, "WaitForDevice(60000)", "3"},
        {false, "_ResetWait", 36, M, {}, "_ResetWait", ""},
        {false, "IsAvailable", 37, G, {}, "get_IsAvailable", "1"},
        {false, "ControllerType", 38, G, {}, "get_ControllerType", "5"},
        {false, "get_LastError", 39, M, {"#2"}, "get_LastError(2)", "42"},
        {false, "_OnPollingTimer", 40, M, {}, "_OnPollingTimer", ""},
        {false, "WaitForLyra", 41, M, {"#10", "&#0", "&#0"}, "WaitForLyra(10)", ""},
        {true, "Count", 31, G, {}, "get_Count", "2"},
        {true, "Item", 0, G, {"#1"}, "get_Item(1)", "dispatch"},
        {true, "_NewEnum", -4, G, {}, "get__NewEnum", "unknown"},
        {true, "Refresh", 32, M, {}, "Refresh", ""},
    };
    for (const Row& r : rows) {
        // New objects for each row, so a log left by an earlier row cannot satisfy this one.
        Devices objects;
        IDispatch* target = r.collection ? static_cast<IDispatch*>(&objects) : static_cast<IDispatch*>(&objects.device);
        std::string& log = r.collection ? objects.log : objects.device.log;
        EXPECT_EQ(r.dispid, IdOf(target, r.name)) << r.name;
        std::string upper = r.name;
        // Names must resolve regardless of case. The cast to unsigned char is needed because
        // toupper is undefined for negative char values.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(r.dispid, IdOf(target, upper)) << upper;

        Call call(objects, r.args, r.flags == P);
        EXPECT_EQ(S_OK, call.On(target, r.dispid, r.flags)) << r.name;
        EXPECT_EQ(r.call, log) << r.name;
        EXPECT_EQ(r.result, Show(call.result)) << r.name;
    }
}

TEST(KavroQxSDispatch, OutAndInOutValuesReachTheCaller)
{
    Devices objects;
    IDispatch* device = &objects.device;
    {
        Call call(objects, {"ck", "cmd", "&in"});
        ASSERT_EQ(S_OK, call.On(device, 20, DISPATCH_METHOD));
        EXPECT_EQ("in!", Text(call.StringRef(0)));  // the old string was freed in its place
    }
    {
        Call call(objects, {"ck", "cmd", "&v#0"});
        ASSERT_EQ(S_OK, call.On(device, 21, DISPATCH_METHOD));
        // The value comes back into the VARIANT as a long, the 32-bit type used for the
        // enumeration.
        EXPECT_EQ(VT_I4, call.VariantRef(0).vt);
        EXPECT_EQ(StatusTrue, call.VariantRef(0).lVal);
    }
    {
        Call call(objects, {"ck", "cmd", "&#7"});
        ASSERT_EQ(S_OK, call.On(device, 22, DISPATCH_METHOD));
        EXPECT_EQ(8, call.LongRef(0));
    }
    {
        Call call(objects, {"#10", "&#0", "&v#0"});
        ASSERT_EQ(S_OK, call.On(device, 41, DISPATCH_METHOD));
        EXPECT_EQ(100, call.LongRef(0));
        EXPECT_EQ(200, call.VariantRef(0).lVal);
    }
    {
        Call call(objects, {"#1"});
        // Callers that cannot tell a property read from a method call set both flags, and the
        // getter must still be found. DISPID 0 is Item, the default member.
        ASSERT_EQ(S_OK, call.On(&objects, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD));
        ASSERT_EQ(VT_DISPATCH, call.result.vt);
        EXPECT_EQ(static_cast<IDispatch*>(&objects.device), call.result.pdispVal);
    }
}

// Arguments that can be converted to the parameter's type are converted; the others are refused
// before the member runs, with argErr naming the culprit.
TEST(KavroQxSDispatch, ArgumentsAreCoercedOrRefused)
{
    struct Row {
        std::vector<std::string> args;  // SendLongData(LockCookie, strCommand, lArgument)
        HRESULT hr;
        UINT argErr;  // index into rgvarg: the last argument is 0
        const char* call;
    } rows[] = {
        {{"ck", "cmd", "42"}, S_OK, 999, "SendLongData(ck,cmd,42)"},
        {{"ck", "cmd", "%2.5"}, S_OK, 999, "SendLongData(ck,cmd,2)"},  // half to even
        {{"ck", "cmd", "%3.5"}, S_OK, 999, "SendLongData(ck,cmd,4)"},
        {{"#5", "cmd", "#0"}, S_OK, 999, "SendLongData(5,cmd,0)"},
        {{"ck", "cmd", "&#6"}, S_OK, 999, "SendLongData(ck,cmd,6)"},  // by reference into an in parameter
        {{"ck", "cmd", "abc"}, DISP_E_TYPEMISMATCH, 0, ""},
        {{"ck", "cmd", "%1e12"}, DISP_E_OVERFLOW, 0, ""},
    };
    for (const Row& r : rows) {
        Devices objects;
        Call call(objects, r.args);
        // "42" is converted from a string, while 1e12 is a number but too large for a 32-bit long,
        // hence overflow and not a type mismatch.
        EXPECT_EQ(r.hr, call.On(&objects.device, 25, DISPATCH_METHOD)) << r.call;
        EXPECT_EQ(r.argErr, call.argErr) << r.call;
        EXPECT_EQ(r.call, objects.device.log);
    }

    Devices objects;
    {
        Call call(objects, {"ck", "cmd", "#5"});  // in-out parameter given by value
        EXPECT_EQ(DISP_E_TYPEMISMATCH, call.On(&objects.device, 22, DISPATCH_METHOD));
        EXPECT_EQ(0u, call.argErr);
    }
    {
        // The first of three arguments sits at rgvarg[2], which is the index reported.
        Call call(objects, {"abc", "&#0", "&#0"});
        EXPECT_EQ(DISP_E_TYPEMISMATCH, call.On(&objects.device, 41, DISPATCH_METHOD));
        EXPECT_EQ(2u, call.argErr);
    }
    {
        Call call(objects, {"ck", "@device"});  // an object that is no IDeviceClient
        // Device answers a request for IDeviceClient with E_NOINTERFACE, and the call must report
        // that as a type mismatch.
        EXPECT_EQ(DISP_E_TYPEMISMATCH, call.On(&objects.device, 27, DISPATCH_METHOD));
        EXPECT_EQ(0u, call.argErr);
    }
    EXPECT_EQ("", objects.device.log) << "nothing was called";
}

TEST(KavroQxSDispatch, CallShapesThatMatchNoMemberAreRefused)
{
    Devices objects;
    IDispatch* device = &objects.device;
    // Connect takes no argument and SendLongData takes three, so one too many and one too few are
    // both refused.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(objects, {"x"}).On(device, 10, DISPATCH_METHOD));
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(objects, {"ck", "cmd"}).On(device, 25, DISPATCH_METHOD));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(objects, {}).On(device, 999, DISPATCH_METHOD));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(objects, {"x"}, true).On(device, 1, DISPATCH_PROPERTYPUT));  // get only
    // Address exists, but only as a getter, so the method flag alone finds nothing.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(objects, {}).On(device, 1, DISPATCH_METHOD));
    {
        Call call(objects, {"#1"}, true);  // DISPID_PROPERTYPUT on a method
        // WaitForDevice is a method, so DISPID_PROPERTYPUT names none of its parameters and is
        // refused as an unknown named argument.
        EXPECT_EQ(DISP_E_PARAMNOTFOUND, call.On(device, 35, DISPATCH_METHOD));
        EXPECT_EQ(0u, call.argErr);
    }
    {
        Call call(objects, {});
        // riid is reserved and must be IID_NULL; even an interface that the object supports is
        // refused.
        EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
                  device->Invoke(10, IID_IDevice, 0, DISPATCH_METHOD, &call.Params(), nullptr, nullptr, nullptr));
    }
    EXPECT_EQ("", objects.device.log);

    // Named arguments by the positions GetIDsOfNames gives for parameter names.
    std::u16string names[] = {u"sendlongdata", u"LARGUMENT", u"strCommand", u"nothing"};
    LPOLESTR list[] = {names[0].data(), names[1].data(), names[2].data(), names[3].data()};
    DISPID ids[4];
    // One unknown name fails the request as a whole, yet the others are still resolved: the member
    // to 25, lArgument to position 2 and strCommand to position 1, counted from zero.
    EXPECT_EQ(DISP_E_UNKNOWNNAME, device->GetIDsOfNames(IID_NULL, list, 4, 0, ids));
    EXPECT_EQ(25, ids[0]);
    EXPECT_EQ(2, ids[1]);
    EXPECT_EQ(1, ids[2]);
    EXPECT_EQ(DISPID_UNKNOWN, ids[3]);
    Call call(objects, {"ck", "cmd", "#8"});
    DISPID named[] = {2, 1};  // rgvarg[0] is lArgument, rgvarg[1] strCommand: give them swapped
    // rgvarg starts as 8, "cmd", "ck" and becomes "cmd", 8, "ck". The names below therefore give
    // position 1 first and position 2 second, and the unnamed "ck" takes position 0.
    std::swap(call.Params().rgvarg[0], call.Params().rgvarg[1]);
    named[0] = 1;
    named[1] = 2;
    call.Params().rgdispidNamedArgs = named;
    call.Params().cNamedArgs = 2;
    EXPECT_EQ(S_OK, call.On(device, 25, DISPATCH_METHOD));
    EXPECT_EQ("SendLongData(ck,cmd,8)", objects.device.log);

    LPOLESTR unknown[] = {names[3].data()};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, device->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids));
    EXPECT_EQ(DISPID_UNKNOWN, ids[0]);
}

TEST(KavroQxSDispatch, AFailingMethodRaisesItsErrorInformation)
{
    Devices objects;
    {
        Call call(objects, {"ck", "cmd", "#-1"});
        ASSERT_EQ(DISP_E_EXCEPTION, call.On(&objects.device, 25, DISPATCH_METHOD));
        // The member's own code survives in scode, since Invoke itself returns DISP_E_EXCEPTION.
        EXPECT_EQ(HRESULT(QXS_ERROR_PORTTIMEOUT), call.excep.scode);
        EXPECT_EQ("Kavro.KavroQxS.KavroQxDevice.1", Text(call.excep.bstrSource));
        EXPECT_EQ("Device Error #3: 3", Text(call.excep.bstrDescription));
        IErrorInfo* info = nullptr;
        EXPECT_EQ(S_FALSE, GetErrorInfo(0, &info)) << "moved into EXCEPINFO, not left behind";
    }
    // Without an EXCEPINFO the thread's slot is where the caller finds it.
    Call call(objects, {"ck", "cmd", "#-1"});
    ASSERT_EQ(DISP_E_EXCEPTION,
              objects.device.Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &call.Params(), &call.result, nullptr, nullptr));
    IErrorInfo* info = nullptr;
    // GetErrorInfo empties the slot and passes its reference on, so info is released at the end.
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    ASSERT_NE(nullptr, info);
    GUID guid{};
    BSTR description = nullptr;
    info->GetGUID(&guid);
    info->GetDescription(&description);
    EXPECT_EQ(IID_IKavroQxDevice, guid);
    EXPECT_EQ("Device Error #3: 3", Text(description));
    SysFreeString(description);
    info->Release();
}

TEST(KavroQxSDispatch, ErrorInformationOfAnEarlierCallIsNotReportedAgain)
{
    // What an earlier failure (or anything else on the thread) left must not reach a later
    // call, whether that call fails in the member, fails before reaching it, or succeeds.
    struct Row {
        std::vector<std::string> args;
        HRESULT hr;
    } rows[] = {
        {{"ck", "cmd", "#-2"}, DISP_E_EXCEPTION},  // fails without error information
        {{"ck", "cmd", "abc"}, DISP_E_TYPEMISMATCH},
        {{"ck", "cmd", "#0"}, S_OK},
    };
    for (const Row& r : rows) {
        Devices objects;
        {
            // Passes no EXCEPINFO, so the failure leaves its error object in the thread's slot as
            // the starting point for the call under test.
            Call failing(objects, {"ck", "cmd", "#-1"});
            ASSERT_EQ(DISP_E_EXCEPTION, objects.device.Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &failing.Params(),
                                                              &failing.result, nullptr, nullptr));
        }
        Call call(objects, r.args);
        ASSERT_EQ(r.hr, call.On(&objects.device, 25, DISPATCH_METHOD)) << r.args[2];
        // excep starts zeroed, so a null description shows that the earlier error's text was not
        // copied into it.
        EXPECT_EQ(nullptr, call.excep.bstrDescription) << r.args[2];
        IErrorInfo* info = nullptr;
        EXPECT_EQ(S_FALSE, GetErrorInfo(0, &info)) << r.args[2];
        if (info) info->Release();
    }
}

TEST(KavroQxSDispatch, SuccessCodesOtherThanOkComeBackUnchanged)
{
    Devices objects;
    Call call(objects, {"ck", "cmd", "#1"});
    // S_FALSE is a success code, so it must be neither turned into S_OK nor treated as a failure.
    EXPECT_EQ(S_FALSE, call.On(&objects.device, 25, DISPATCH_METHOD));
}

TEST(KavroQxSDispatch, TypeInformationDescribesTheInterface)
{
    Devices objects;
    ITypeInfo* info = nullptr;
    EXPECT_EQ(DISP_E_BADINDEX, objects.device.GetTypeInfo(1, 0, &info));
    ASSERT_EQ(S_OK, objects.device.GetTypeInfo(0, 0, &info));

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(IID_IKavroQxDevice, attr->guid);
    EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
    // The 28 entries include inherited ones, and a getter and a putter count separately: Connected
    // and Overlapped add two each.
    EXPECT_EQ(8 + 11 + 9, attr->cFuncs);  // own members and those of IDevice and IPort
    // The attribute block belongs to info and goes back through it, unlike the strings below,
    // which are freed with SysFreeString.
    info->ReleaseTypeAttr(attr);

    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr));
    EXPECT_EQ("IKavroQxDevice", Text(name));
    EXPECT_EQ("IKavroQxDevice Interface", Text(doc));
    SysFreeString(name);
    SysFreeString(doc);
    // 15 is declared by IPort, so the lookup has to cover inherited members.
    ASSERT_EQ(S_OK, info->GetDocumentation(15, &name, &doc, nullptr, nullptr));
    EXPECT_EQ("LastResponse", Text(name));
    EXPECT_EQ("Buffers the last data received from the specified device.", Text(doc));
    SysFreeString(name);
    SysFreeString(doc);
    EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetDocumentation(999, &name, nullptr, nullptr, nullptr));

    std::u16string method = u"WaitForDevice";
    LPOLESTR names[] = {method.data()};
    MEMBERID id = 0;
    EXPECT_EQ(S_OK, info->GetIDsOfNames(names, 1, &id));
    EXPECT_EQ(35, id);
    Call call(objects, {"#7"});
    // Calls through the type information without the object's own IDispatch; the instance must be
    // the pointer of the described interface.
    EXPECT_EQ(S_OK, info->Invoke(static_cast<IKavroQxDevice*>(&objects.device), id, DISPATCH_METHOD, &call.Params(),
                                 &call.result, nullptr, nullptr));
    EXPECT_EQ("WaitForDevice(7)", objects.device.log);
    EXPECT_EQ(3, call.result.lVal);
    // Zero means that this was the last reference, so none of the calls above kept one.
    EXPECT_EQ(0u, info->Release());
}

}  // namespace
