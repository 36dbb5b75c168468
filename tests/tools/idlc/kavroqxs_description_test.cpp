// The server's type library as described: every interface, member, class and enumeration
// with the identifiers, DISPIDs, help strings and parameter directions it publishes.
#include <gtest/gtest.h>

#include <string>

#include "idl/KavroQxS.h"

namespace {

using kp::com::FindInterface;
using kp::com::InterfaceDesc;
using kp::com::MemberKind;
using kp::com::MethodDesc;

// Turns a table's text into a GUID. A text that does not parse is recorded as a failure but does
// not stop the test, since gtest's ASSERT macros cannot be used in a function that returns a
// value.
GUID FromText(const char* text)
{
    GUID g{};
    EXPECT_TRUE(kp::guid::Parse(text, g)) << text;
    return g;
}

// Flattens a member's parameters into one comparable string, each as direction, type and name,
// joined by commas. WaitForDevice gives "in long lMaxTimeouts, out-retval long pVal", and a member
// without parameters gives an empty string.
std::string Signature(const MethodDesc& m)
{
    std::string s;
    for (uint16_t i = 0; i < m.paramCount; ++i) {
        const auto& p = m.params[i];
        bool in = p.flags & kp::com::kParamIn, out = p.flags & kp::com::kParamOut;
        // The retval flag is tested first, so it wins over whatever in and out flags accompany it.
        // A parameter with neither direction flag falls through to "in".
        std::string dir = (p.flags & kp::com::kParamRetval) ? "out-retval" : in && out ? "in-out" : out ? "out" : "in";
        s += (i ? ", " : "") + dir + " " + p.typeName + " " + p.name;
    }
    return s;
}

// Looks up each interface by the identifier written out here, so a changed IID in the generated
// description shows up as a failed lookup.
TEST(KavroQxSDescription, InterfacesCarryTheirIdentifiersBasesAndHelp)
{
    struct Row {
        const char* name;
        const char* iid;
        const char* base;
        // True for a dual interface, false for a pure dispinterface; the loop checks both flags
        // from this one value.
        bool dual;
        const char* help;
    } rows[] = {
        {"IPort", "{6CA3AC5E-066E-4F96-B00E-7FE4DFD61EE8}", "IDispatch", true, "Port settings for Kavro Ravazovavuz."},
        {"IDevice", "{665128D1-5265-4FA7-8DE9-41CDC2415CC7}", "IPort", true,
         "Communications and port settings for Kavro Ravazovavuz."},
        {"IKavroQxDevice", "{762A637A-5B01-4378-93CF-55113C69B054}", "IDevice", true, "IKavroQxDevice Interface"},
        {"IKavroLaserDevice", "{4A9A66F8-63CB-46BC-8BF1-D91CF6BB9126}", "IDevice", true, "IKavroLaserDevice Interface"},
        {"IKavroQxDevices", "{40898DB2-7DE4-4B29-982A-426BE75A65CD}", "IDispatch", true, "IKavroQxDevices Interface"},
        {"IKavroLaserDevices", "{00B53EE0-CA28-491B-98B2-EBCFD39D985B}", "IDispatch", true, "IKavroLaserDevices Interface"},
        {"IDeviceClient", "{F629A766-0979-46B5-861A-23FB65A7FB00}", "_IDeviceLink", true,
         "Guarantees per-object access to an IDevice."},
        {"_IDeviceLink", "{4360398C-E886-40F0-9E77-8DC91E27B7D2}", "IDispatch", true,
         "A hidden interface to cache per-object data for use with IDevice."},
        {"_ILockEvents", "{A5D03A3F-9872-42BF-A813-68E190B9062B}", "IDispatch", false,
         "Hidden interface to handle exclusive use of devices using a lock key."},
        {"_IDeviceEvents", "{BEB74B13-4CC0-4DA9-92F9-CF8BB229E951}", "IDispatch", false,
         "Hidden interface to send status events to listening clients."},
        {"_IDevicesEvents", "{11CCD146-D18C-4347-875F-AB4D59F61C17}", "IDispatch", false,
         "Hidden interface to send events when the list of devices changes."},
    };
    // Compares the counts so that an interface added to the library without a row here fails the
    // test; the loop alone would not notice it.
    EXPECT_EQ(std::size(rows), kp::idl::KAVROQXSLib.interfaceCount);
    for (const Row& r : rows) {
        const InterfaceDesc* d = FindInterface(FromText(r.iid));
        // Stops at a missing description, because the lines below dereference d.
        ASSERT_NE(nullptr, d) << r.name;
        EXPECT_STREQ(r.name, d->name);
        EXPECT_STREQ(r.help, d->help) << r.name;
        // A described base is reached through the base pointer. IDispatch as base is recognised by
        // baseIid when that pointer is null, and anything else becomes "?", which matches no row.
        // IDevice thus yields "IPort" and IPort yields "IDispatch".
        EXPECT_STREQ(r.base, d->base ? d->base->name : (d->baseIid == IID_IDispatch ? "IDispatch" : "?")) << r.name;
        EXPECT_EQ(r.dual, (d->flags & kp::com::kItfDual) != 0) << r.name;
        EXPECT_EQ(!r.dual, (d->flags & kp::com::kItfDispinterface) != 0) << r.name;
    }
    // The rows go through the descriptions only; these two lines tie a C++ interface type and a
    // generated DIID constant to their identifiers.
    EXPECT_EQ(IID_IKavroQxDevice, kp::IidOf<IKavroQxDevice>());
    EXPECT_EQ(kp::guid::Make("{BEB74B13-4CC0-4DA9-92F9-CF8BB229E951}"), DIID__IDeviceEvents);
}

// Checks each member against the interface that declares it. Inherited members are not repeated:
// Connected is listed under IPort, not under IDevice or the device interfaces.
TEST(KavroQxSDescription, MembersCarryDispidsDirectionsAndHelp)
{
    struct Row {
        const IID& iid;
        const char* name;
        DISPID dispid;
        // Needed beside the DISPID, because the getter and putter of one property share it:
        // Connected is 12 for both.
        MemberKind kind;
        const char* signature;
        const char* help;
    };
    const MemberKind G = MemberKind::PropGet, P = MemberKind::PropPut, M = MemberKind::Method;
    const Row rows[] = {
        {IID_IPort, "Address", 1, G, "out-retval BSTR pVal", "Identifies the communications port for a device."},
        {IID_IPort, "Connect", 10, M, "", "Connects to a device."},
        {IID_IPort, "Disconnect", 11, M, "", "Disconnects from a device."},
        {IID_IPort, "Connected", 12, G, "out-retval long pVal", "Determines if a device is connected."},
        {IID_IPort, "Connected", 12, P, "in long newVal", "Determines if a device is connected."},
        {IID_IPort, "_LockPort", 13, M, "", "Locks a communications channel to prevent simultaneous access by multiple threads."},
        {IID_IPort, "_UnlockPort", 14, M, "", "Unlocks a communications channel to allow access by other threads or processes."},
        {IID_IPort, "LastResponse", 15, G, "out-retval BSTR pVal", "Buffers the last data received from the specified device."},
        {IID_IDevice, "GetStringData", 20, M, "in BSTR LockCookie, in BSTR strCommand, in-out BSTR pVal",
         "Sends a command to get 32-bit character data from a device."},
        {IID_IDevice, "GetStatusData", 21, M, "in BSTR LockCookie, in BSTR strCommand, in-out EnumStatus pVal",
         "Sends a command to get a device property as StatusUnknown, StatusTrue or StatusFalse."},
        {IID_IDevice, "GetLongData", 22, M, "in BSTR LockCookie, in BSTR strCommand, in-out long pVal",
         "Sends a command to get 32-bit integer data from a device."},
        {IID_IDevice, "SendStringData", 23, M, "in BSTR LockCookie, in BSTR strCommand, in BSTR strArgument",
         "Sends a command to set a string property using a 32-bit character pointer property."},
        {IID_IDevice, "SendStatusData", 24, M, "in BSTR LockCookie, in BSTR strCommand, in EnumStatus statusArgument",
         "Sends a command to set a device property to StatusTrue or StatusFalse."},
        {IID_IDevice, "SendLongData", 25, M, "in BSTR LockCookie, in BSTR strCommand, in long lArgument",
         "Sends a command to set a device property to a 32-bit integer."},
        {IID_IDevice, "_OnRefreshLock", 26, M, "in BSTR LockCookie", "Hidden method to handle the event stream for refreshing locks."},
        {IID_IDevice, "_LockDevice", 27, M, "in BSTR LockCookie, in IDeviceClient pDeviceClient",
         "Hidden method to lock the device for one client."},
        {IID_IDevice, "_UnlockDevice", 28, M, "in BSTR LockCookie", "Hidden method to unlock a device for use by other clients."},
        {IID_IDevice, "_OnTimer", 29, M, "", "Hidden function to receive lock timeout messages."},
        {IID_IDevice, "_LockCookie", 30, G, "out-retval BSTR pVal", "Hidden property to get the current lock cookie."},
        {IID_IKavroQxDevice, "Overlapped", 34, G, "out-retval long pVal", "Determines if commands can be issued in parallel."},
        {IID_IKavroQxDevice, "Overlapped", 34, P, "in long newVal", "Determines if commands can be issued in parallel."},
        {IID_IKavroQxDevice, "WaitForDevice", 35, M, "in long lMaxTimeouts, out-retval long pVal",
         "Waits until all commands have completed."},
        {IID_IKavroQxDevice, "_ResetWait", 36, M, "", "Hidden method to reset the wait counter used by WaitForDevice."},
        {IID_IKavroQxDevice, "IsAvailable", 37, G, "out-retval long pVal", "Determines if the microscope controller is responding."},
        {IID_IKavroQxDevice, "ControllerType", 38, G, "out-retval long pVal", "Get the microscope controller type."},
        {IID_IKavroQxDevice, "get_LastError", 39, M, "in long lAccessoryCode, out-retval long plOutVal", "Get the last error code."},
        {IID_IKavroQxDevice, "_OnPollingTimer", 40, M, "", "Update the Laser Status."},
        {IID_IKavroQxDevice, "WaitForLyra", 41, M, "in long lWaitTime, out long plVal, out long plStatus", "WaitForLyraFocused."},
        {IID_IKavroLaserDevice, "Overlapped", 34, G, "out-retval long pVal", "Determines if commands can be issued in parallel."},
        {IID_IKavroLaserDevice, "Overlapped", 34, P, "in long newVal", "Determines if commands can be issued in parallel."},
        {IID_IKavroLaserDevice, "WaitForDevice", 35, M, "in long lMaxTimeouts, out-retval long pVal",
         "Waits until all commands have completed."},
        {IID_IKavroLaserDevice, "_ResetWait", 36, M, "", "Hidden method to reset the wait counter used by WaitForDevice."},
        {IID_IKavroLaserDevice, "IsAvailable", 37, G, "out-retval long pVal", "Determines if the laser controller is responding."},
        {IID_IKavroQxDevices, "Count", 31, G, "out-retval long pVal", "The number of available Kavro Qx devices."},
        {IID_IKavroQxDevices, "Item", 0, G, "in long index, out-retval IKavroQxDevice pVal",
         "The specified device in the list of available Kavro Qx devices."},
        {IID_IKavroQxDevices, "_NewEnum", -4, G, "out-retval IUnknown pVal", "A device in the list of available Kavro Qx devices."},
        {IID_IKavroQxDevices, "Refresh", 32, M, "", "Hidden method to update the device list."},
        {IID_IKavroLaserDevices, "Count", 31, G, "out-retval long pVal", "The number of available Kavro Laser devices."},
        {IID_IKavroLaserDevices, "Item", 0, G, "in long index, out-retval IKavroLaserDevice pVal",
         "The specified device in the list of available Kavro Laser devices."},
        {IID_IKavroLaserDevices, "_NewEnum", -4, G, "out-retval IUnknown pVal", "A device in the list of available Kavro Laser devices."},
        {IID_IKavroLaserDevices, "Refresh", 32, M, "", "Hidden method to update the device list."},
        {IID_IKavroLaserDevices, "_GetDeviceType", 33, M, "in long index, out-retval BSTR pVal",
         "The device type in the list of available Kavro Laser devices."},
        {IID_IDeviceClient, "LockDevice", 5, M, "in double dWaitTimeout", "Ensures exclusive access to this device using a write lock."},
        {IID_IDeviceClient, "UnlockDevice", 6, M, "", "Allows shared access to this device."},
        {IID_IDeviceClient, "_OnTimer", 7, M, "", "Hidden function to receive lock timer messages."},
        {IID__IDeviceLink, "_LockCookie", 2, G, "out-retval BSTR pVal", "Hidden property to buffer the current lock cookie."},
        {IID__IDeviceLink, "_LockCookie", 2, P, "in BSTR newVal", "Hidden property to buffer the current lock cookie."},
        {IID__IDeviceLink, "_OnStatusChanged", 3, M, "in BSTR strStatus", "Hidden method to respond to status events."},
        {IID__IDeviceLink, "_Device", 4, G, "out-retval IDevice pVal", "Hidden property to reference the camera's device object."},
        {IID__IDeviceLink, "_Device", 4, P, "in IDevice newVal", "Hidden property to reference the camera's device object."},
        {DIID__ILockEvents, "_OnRefreshLock", 1, M, "in BSTR strStatus", "Hidden event to refresh the device lock."},
        {DIID__ILockEvents, "OnLockChanged", 2, M, "in long IsAvailable", "Device availability is changing."},
        {DIID__IDeviceEvents, "OnStatusChanged", 1, M, "in BSTR strStatus", "The device controller has provided a status update."},
        {DIID__IDevicesEvents, "OnStatusChanged", 1, M, "in int DeviceIndex, in BSTR strStatus",
         "The device manager has provided a status update."},
    };
    // methodCount must leave out inherited members for this sum to equal the rows: IPort brings 8
    // entries and IDevice 11, each counted once although other interfaces derive from them. A
    // getter and a putter are two entries.
    size_t own = 0;
    for (size_t i = 0; i < kp::idl::KAVROQXSLib.interfaceCount; ++i) own += kp::idl::KAVROQXSLib.interfaces[i]->methodCount;
    EXPECT_EQ(std::size(rows), own) << "every member of the library is in the table";
    for (const Row& r : rows) {
        const InterfaceDesc* d = FindInterface(r.iid);
        ASSERT_NE(nullptr, d);
        // Fetches by DISPID and kind and compares the name afterwards, so two members with
        // exchanged numbers show up as a name mismatch.
        const MethodDesc* m = kp::com::FindMember(*d, r.dispid, r.kind);
        ASSERT_NE(nullptr, m) << d->name << " " << r.name;
        EXPECT_STREQ(r.name, m->name) << d->name;
        // One string comparison covers the number, order, direction, type and name of the
        // parameters.
        EXPECT_EQ(r.signature, Signature(*m)) << d->name << " " << r.name;
        EXPECT_STREQ(r.help, m->help) << d->name << " " << r.name;
    }
}

// Pins the coclasses with their default and event interfaces, then the library entry, then the
// numeric values of both enumerations.
TEST(KavroQxSDescription, ClassesAndEnumerations)
{
    struct Row {
        const CLSID& clsid;
        const char* text;
        const char* help;
        const IID& itf;
        // The outgoing event interface, compared with the coclass's defaultSource.
        const IID& source;
    } rows[] = {
        {CLSID_KavroQxDevice, "{20EE0B1C-CAF5-4D07-A2C3-F35310E2C762}",
         "Communications and port settings for Kavro Qx Microscopes.", IID_IKavroQxDevice, DIID__IDeviceEvents},
        {CLSID_KavroQxDevices, "{157B7E07-2353-4448-8C70-633A925FABB8}", "Kavro Qx Device Manager Class",
         IID_IKavroQxDevices, DIID__IDevicesEvents},
        {CLSID_KavroLaserDevice, "{F4C5F142-920D-441F-89B7-CAE6927B7579}",
         "Communications and port settings for Kavro Qx Microscope's laser.", IID_IKavroLaserDevice, DIID__IDeviceEvents},
        {CLSID_KavroLaserDevices, "{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}", "Kavro Laser Device Manager Class",
         IID_IKavroLaserDevices, DIID__IDevicesEvents},
    };
    for (const Row& r : rows) {
        // Ties the generated constant to the written identifier before the constant is used for
        // the lookup.
        EXPECT_EQ(FromText(r.text), r.clsid);
        const kp::com::CoclassDesc* c = kp::com::FindCoclass(r.clsid);
        ASSERT_NE(nullptr, c) << r.text;
        EXPECT_STREQ(r.help, c->help);
        // The descriptor holds pointers to its identifiers; they are dereferenced so that values
        // are compared and not addresses.
        EXPECT_EQ(r.itf, *c->defaultInterface);
        EXPECT_EQ(r.source, *c->defaultSource);
    }
    // Searches by the written identifier, not by the generated LIBID constant, so a change of the
    // library's identifier is noticed too.
    const kp::com::LibraryDesc* lib = kp::com::FindLibrary(kp::guid::Make("{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}"));
    ASSERT_NE(nullptr, lib);
    EXPECT_STREQ("Kavro Qx Microscope Communications 1.0 Type Library", lib->help);
    EXPECT_EQ(1, lib->majorVersion);
    EXPECT_EQ(0, lib->minorVersion);

    // Checked at compile time: a changed value breaks the build instead of one test run. Unknown
    // is -1, so it is neither of the two truth values and is not zero.
    static_assert(StatusUnknown == -1 && StatusFalse == 0 && StatusTrue == 1);
    // Both enumerations must stay 32 bits wide, the size of the long in which Automation carries
    // an enumeration value.
    static_assert(sizeof(EnumStatus) == 4 && sizeof(EnumKavroQxSError) == 4);
    // Runs parallel to lowWords by position: QXS_DATABASE_ERROR_BASE at index 17 pairs with 1300,
    // and QXS_ERROR_DIRECTSHOW at index 24 with 1400. A new code needs an entry at the same place
    // in both arrays.
    const EnumKavroQxSError errors[] = {
        QXS_DEVICE_ERROR_BASE, QXS_ERROR_DRIVER, QXS_ERROR_TRANSFER, QXS_ERROR_BUSY, QXS_ERROR_OVERFLOW,
        QXS_ERROR_BADRESPONSE, QXS_ERROR_DEVICE, QXS_ERROR_PORTTIMEOUT, QXS_ERROR_NOTCONNECTED, QXS_ERROR_NODEVICE,
        QXS_ERROR_INVALIDCMD, QXS_ERROR_INVALIDARG, QXS_ERROR_NOACCESSORY, QXS_ERROR_SENDOVERFLOW, QXS_ERROR_UNSAFE,
        QXS_ERROR_TRANSMITFAIL, QXS_ERROR_NODEVICES, QXS_DATABASE_ERROR_BASE, QXS_ERROR_NOTCUSTOM,
        QXS_ERROR_DATABASEFULL, QXS_ERROR_CONSTANT, QXS_ERROR_BADPOSITION, QXS_ERROR_BADCODE, QXS_ERROR_NOTMOUNTED,
        QXS_ERROR_DIRECTSHOW, QXS_ERROR_INVALID_FORMAT, QXS_ERROR_GET_IMAGESIZE, QXS_ERROR_GET_IMAGE,
        QXS_ERROR_GRAPH_RUNNING, QXS_ERROR_INVALID_HANDLE, QXS_ERROR_CREATE_FILE};
    const unsigned lowWords[] = {1200, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210,
                                 1211, 1212, 1213, 1214, 1215, 1216, 1300, 1301, 1302, 1303, 1304,
                                 1305, 1306, 1400, 1401, 1402, 1403, 1404, 1500, 1501};
    // Guards the pairing: both lists must grow together, and this number with them.
    static_assert(std::size(errors) == 31 && std::size(lowWords) == 31);
    // The upper half is common to all the codes and its low 16 bits are zero, so the OR amounts to
    // an addition: QXS_ERROR_PORTTIMEOUT is 0xE0110000 | 1207, or 0xE01104B7. The top bit is set,
    // which makes each code a failing HRESULT; the DWORD cast keeps the comparison unsigned.
    for (size_t i = 0; i < std::size(errors); ++i) EXPECT_EQ(0xE0110000u | lowWords[i], DWORD(errors[i])) << i;
}

// Registers a second library under the same identifiers and expects the first registration to win,
// for the interface as well as for the library.
TEST(KavroQxSDescription, ASecondDescriptionOfTheSameIidIsIgnored)
{
    // The copy keeps IPort's IID and changes only the name, so the name tells which description a
    // lookup returned.
    kp::com::InterfaceDesc copy = *FindInterface(IID_IPort);
    copy.name = "Impostor";
    static const kp::com::InterfaceDesc* const list[] = {&copy};
    kp::com::LibraryDesc lib = kp::idl::KAVROQXSLib;
    lib.interfaces = list;
    lib.interfaceCount = 1;
    // Leaves the classes out, so that only the library and interface entries collide.
    lib.coclassCount = 0;
    kp::com::RegisterLibrary(lib);
    EXPECT_STREQ("IPort", FindInterface(IID_IPort)->name);
    // The copied library has the same identifier and help text, so the address is what shows which
    // one is found.
    EXPECT_EQ(&kp::idl::KAVROQXSLib, kp::com::FindLibrary(LIBID_KAVROQXSLib));
}

}  // namespace
