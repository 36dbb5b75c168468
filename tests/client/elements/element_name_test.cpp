// Element names through the server's database queries: which query each code asks, how the
// reply splits into name and version, and custom renames.
#include "tests/client/elements/elements_fixture.h"

namespace kp::testing {
namespace {

using Strings = std::vector<std::string>;

// The condenser at position 1 stands for `code`.
void Mount(ScriptedDevice& device, LONG code)
{
    // The code is repeated for all five positions: 305 gives "305,305,305,305,305".
    const std::string text = std::to_string(code);
    device.SetReply("19A2", text + "," + text + "," + text + "," + text + "," + text);
}

TEST_F(ElementTest, NameQueryFollowsTheCode)
{
    struct Case {
        LONG code;
        const char* query;  // nullptr: refused unasked
    };
    // Codes below 300 are asked as they are with 09E2. Codes 300 to 319 use 0BE2 and a number
    // counted from 1, so 305 asks for 6 and 319 for 20. The neighbours 320 and -1 are refused.
    for (const Case& c : {Case{5, "09E2,5"}, Case{305, "0BE2,6"}, Case{0, "09E2,0"}, Case{319, "0BE2,20"},
                          Case{320, nullptr}, Case{-1, nullptr}}) {
        SCOPED_TRACE(c.code);
        Mount(*device, c.code);
        // Fetching the condenser clears the log, so the calls compared below start with the name
        // request itself.
        CComPtr<ICondenser> condenser = Condenser(1);
        BSTR name = nullptr;
        if (c.query) {
            device->SetReply(c.query, "CND,X,v1.00");
            EXPECT_EQ(S_OK, condenser->get_Name(&name));
            EXPECT_EQ("CND,X", Utf8(name));
            // The element first reads its code from the turret, since the code decides which name
            // query follows.
            EXPECT_EQ((Strings{"GetStringData 19A2", std::string("GetStringData ") + c.query}), Calls());
        } else {
            EXPECT_EQ(HRESULT(0xE010051A), condenser->get_Name(&name));
            EXPECT_EQ(nullptr, name);
            // Even a refused code costs the turret read, because it is not known before; no name
            // query follows.
            EXPECT_EQ((Strings{"GetStringData 19A2"}), Calls());
        }
        // Freeing a null string does nothing, so the refused cases need no check of their own.
        SysFreeString(name);
    }
}

TEST_F(ElementTest, ReplySplitsAtItsLastComma)
{
    Mount(*device, 5);
    CComPtr<ICondenser> condenser = Condenser(1);
    BSTR version = nullptr;
    // The version is remembered from an earlier name query. Before the first one the getter still
    // succeeds, but with a null string.
    EXPECT_EQ(S_OK, condenser->get_SupportFirmVersion(&version));
    EXPECT_EQ(nullptr, version);

    device->SetReply("09E2,5", "CND,X,v1.00");
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, condenser->get_Name(&name));
    // The reply has two commas; the split at the last one keeps the first as part of the name.
    EXPECT_EQ("CND,X", Utf8(name));
    SysFreeString(name);
    ASSERT_EQ(S_OK, condenser->get_SupportFirmVersion(&version));
    EXPECT_EQ("v1.00", Utf8(version));
    SysFreeString(version);

    // No comma: all of it is the name, the version stays.
    device->SetReply("09E2,5", "PLAIN");
    ASSERT_EQ(S_OK, condenser->get_Name(&name));
    EXPECT_EQ("PLAIN", Utf8(name));
    SysFreeString(name);
    ASSERT_EQ(S_OK, condenser->get_SupportFirmVersion(&version));
    EXPECT_EQ("v1.00", Utf8(version));
    SysFreeString(version);

    // A failed query keeps the version too.
    device->SetResult("09E2,5", HRESULT(0xE0110001));
    // The failing query is given a different reply as well, so code that parsed the text despite
    // the failure would show up as v2.00.
    device->SetReply("09E2,5", "OTHER,v2.00");
    EXPECT_TRUE(FAILED(condenser->get_Name(&name)));
    ASSERT_EQ(S_OK, condenser->get_SupportFirmVersion(&version));
    EXPECT_EQ("v1.00", Utf8(version));
    SysFreeString(version);
}

TEST_F(ElementTest, CanModifyOnlyCustomCodes)
{
    // The codes sit on both sides of each limit: 299 and 300 at the lower end, 319 and 320 at the
    // upper.
    for (const auto& [code, expected] : {std::pair{299, 0}, std::pair{300, 1}, std::pair{319, 1}, std::pair{320, 0},
                                         std::pair{0, 0}}) {
        SCOPED_TRACE(code);
        Mount(*device, code);
        // Starts at -1, a value that is neither answer, so an unwritten output would be noticed.
        LONG canModify = -1;
        EXPECT_EQ(S_OK, Condenser(1)->get_CanModify(&canModify));
        EXPECT_EQ(expected, canModify);
    }
}

TEST_F(ElementTest, RenameUploadsCustomNames)
{
    BSTR name = SysAllocString(u"CND-B");

    Mount(*device, 299);
    // A catalogue name cannot be changed: 299 is refused with an error, and no upload is sent.
    EXPECT_EQ(HRESULT(0xE0100515), Condenser(1)->put_Name(name));
    EXPECT_TRUE(device->CallsOf("SendStringData").empty());

    Mount(*device, 301);
    EXPECT_EQ(S_OK, Condenser(1)->put_Name(name));
    // Code 301 is the second custom entry, so the upload is addressed to 2.
    EXPECT_EQ((Strings{"SendStringData 03E2,2 [CND-B]", "SendStatusData DEVICE DRIVE: DATABSE INFO CHANGED [1]"}),
              [&] {
                  Strings sent;
                  for (const std::string& line : Calls())
                      if (line.rfind("Send", 0) == 0) sent.push_back(line);
                  return sent;
              }());

    // A failed upload sends no status text.
    device->SetResult("03E2,2", HRESULT(0xE0110001));
    CComPtr<ICondenser> condenser = Condenser(1);
    EXPECT_TRUE(FAILED(condenser->put_Name(name)));
    EXPECT_TRUE(device->CallsOf("SendStatusData").empty());
    SysFreeString(name);
}

TEST_F(ElementTest, WithoutDeviceNothingIsSent)
{
    // The turret reply is in place, so the failures below come from the missing device and not
    // from a missing answer.
    Mount(*device, 301);
    CComPtr<ICondenser> condenser = Condenser(1, false);
    BSTR name = SysAllocString(u"CND-B");
    BSTR read = nullptr;
    LONG code = 0;
    EXPECT_EQ(HRESULT(0xE01004B9), condenser->put_Name(name));
    EXPECT_EQ(HRESULT(0xE01004B9), condenser->get_Name(&read));
    EXPECT_EQ(HRESULT(0xE01004B9), condenser->get_Code(&code));
    // The code is overwritten with -1 on failure, although it began as 0.
    EXPECT_EQ(-1, code);
    EXPECT_EQ(HRESULT(0xE01004B9), condenser->put_Code(3));
    EXPECT_TRUE(device->Calls().empty());
    SysFreeString(name);
}

TEST_F(ElementTest, ElementMadeAloneHasNoPositionAndNoDevice)
{
    // CreateInstance returns an object with no references yet; the smart pointer below takes the
    // first one and later destroys the object. Made outside a collection, it reports position 0,
    // which is not a place in a turret.
    CComObject<CBarrierFilter>* made = nullptr;
    ASSERT_EQ(S_OK, CComObject<CBarrierFilter>::CreateInstance(&made));
    CComPtr<IBarrierFilter> filter(made);
    LONG position = -1;
    EXPECT_EQ(S_OK, filter->get_Position(&position));
    EXPECT_EQ(0, position);
    LONG code = 0;
    EXPECT_EQ(HRESULT(0xE01004B9), filter->get_Code(&code));
    CComQIPtr<ISupportErrorInfo> info(filter);
    ASSERT_TRUE(info);
    // Error information is offered for the object's own interface and denied for another
    // element's.
    EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_IBarrierFilter));
    EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_ICondenser));
}

}  // namespace
}  // namespace kp::testing
