// Optical elements against the server program and the simulator, linked to the root's device:
// a custom condenser entry renamed and read back through the server's database mirror, then
// mounted in a condenser cassette position.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "client/elements/condensers.h"
#include "client/elements/db_condenser.h"
#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

namespace {

class CCondenserCassetteStandIn : public CComObjectRootEx<CComMultiThreadModel>, public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CCondenserCassetteStandIn)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }
    CComMemberObject<CCondensers> m_condensers{static_cast<ISupportErrorInfo*>(this)};
};

class ElementServer : public kp::testing::RootTest {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        RootTest::SetUp();
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
    }
    void TearDown() override
    {
        root.Release();
        RootTest::TearDown();
        if (pid_t server = kp::testing::FindServer()) kill(server, SIGKILL);
    }

    template <class I>
    void Link(I* element)
    {
        CComBSTR cookie;
        ASSERT_EQ(S_OK, root->get__LockCookie(&cookie));
        CComPtr<IDevice> device;
        ASSERT_EQ(S_OK, root->get__Device(&device));
        EXPECT_EQ(S_OK, element->put__LockCookie(cookie));
        EXPECT_EQ(S_OK, element->put__Device(device));
    }

    std::string Reply(const char* text)
    {
        CComBSTR query(kp::text::ToUtf16(text).c_str());
        CComBSTR reply;
        EXPECT_EQ(S_OK, root->GetData(query, &reply));
        return reply ? kp::text::ToUtf8(reply) : std::string();
    }

    kp::testing::CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
};

TEST_F(ElementServer, CustomCondenserRenamedMountedAndFound)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComObject<CDbCondenser>* made = nullptr;
    ASSERT_EQ(S_OK, CComObject<CDbCondenser>::CreateInstance(&made));
    made->SetIndex(300);
    CComPtr<IDbCondenser> entry(made);
    Link(entry.p);

    CComBSTR name(u"CND-B");
    ASSERT_EQ(S_OK, entry->put_Name(name));
    CComBSTR read;
    ASSERT_EQ(S_OK, entry->get_Name(&read));
    EXPECT_EQ("CND-B", kp::text::ToUtf8(read));

    CComObject<CCondenserCassetteStandIn>* cassette = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCondenserCassetteStandIn>::CreateInstance(&cassette));
    CComPtr<CComObject<CCondenserCassetteStandIn>> holder(cassette);
    CComPtr<ICondenser> mounted;
    ASSERT_EQ(S_OK, cassette->m_condensers.get_Item(2, &mounted));
    Link(mounted.p);
    ASSERT_EQ(S_OK, mounted->put_Code(300));
    const std::string codes = Reply("19A2");
    const size_t comma = codes.find(',');
    ASSERT_NE(std::string::npos, comma);
    EXPECT_EQ(300, std::atoi(codes.c_str() + comma + 1)) << codes;
    CComBSTR mountedName;
    ASSERT_EQ(S_OK, mounted->get_Name(&mountedName));
    EXPECT_EQ("CND-B", kp::text::ToUtf8(mountedName));
    LONG position = 0;
    EXPECT_EQ(S_OK, entry->get_Position(&position));
    EXPECT_EQ(2, position);
}

}  // namespace
