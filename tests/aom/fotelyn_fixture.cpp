/*
 * Runs the library under test as a client would and lets tests look at its effects. SetUp starts
 * COM, registers the library, redirects the event log into a vector and installs a fake driver, in
 * that order before any object is created by class identifier. Tests then add boards to the fake,
 * create a card and read back what the fake recorded through the write helpers. Failures are read
 * from the thread's error information.
 */
#include "tests/aom/fotelyn_fixture.h"

#include <cstdlib>
#include <fstream>

#include "platform/com/automation/error_info.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/module/library_loader.h"
#include "platform/base/text.h"
#include "platform/testing/sandbox.h"

namespace kp::testing {

std::string FotelynLibraryPath() { return TestBinDir() + "/libFotelyn.so"; }

// Suits exports that take no arguments and return an HRESULT. A library that cannot be loaded and
// an export that is not found both give E_FAIL. The loaded module is not freed, so its state lasts
// from one call to the next.
HRESULT CallFotelynExport(const char* name)
{
    HMODULE module = LoadLibraryA(FotelynLibraryPath().c_str());
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
    return entry ? entry() : E_FAIL;
}

std::string WriteSandboxFile(const std::string& name, const std::string& text)
{
    std::string path = Sandbox::Root() + "/" + name;
    // Binary mode keeps line ends as given. The temporary stream is destroyed at the end of this
    // statement, so the file is closed before its path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Elements are copied as 16-bit values for VT_I2 and as LONG for any other type, so vt must be
// VT_I2 or a type with 32-bit elements such as VT_I4.
ShortArray::ShortArray(const std::vector<int16_t>& values, VARTYPE vt)
{
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, ULONG(values.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (vt == VT_I2) {
        std::copy(values.begin(), values.end(), static_cast<int16_t*>(data));
    } else {
        std::copy(values.begin(), values.end(), static_cast<LONG*>(data));
    }
    SafeArrayUnaccessData(array);
    variant_.vt = VARTYPE(VT_ARRAY | vt);
    variant_.parray = array;
}

ShortArray::~ShortArray() { SafeArrayDestroy(variant_.parray); }

void FotelynTest::SetUp()
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, CallFotelynExport("DllRegisterServer"));
    // The sink holds its own shared reference to the vector, so it can add events for as long as
    // it is installed.
    auto events = events_;
    kp::eventlog::SetSink([events](const kp::eventlog::Record& r) { events->push_back(r); });
    fake_ = std::make_unique<FakeDaqDriver>();
}

void FotelynTest::TearDown()
{
    kp::eventlog::SetSink({});
    CoUninitialize();
}

CComPtr<INiCardControl> FotelynTest::Create(HRESULT* hr)
{
    CComPtr<INiCardControl> card;
    // On failure the returned pointer is empty. Without an hr argument a failure is also recorded
    // as a test failure.
    HRESULT result = CoCreateInstance(CLSID_NiCardControl, nullptr, CLSCTX_ALL, IID_INiCardControl,
                                      reinterpret_cast<void**>(&card));
    if (hr) *hr = result;
    else EXPECT_EQ(S_OK, result);
    return card;
}

CComPtr<INiCardControl> FotelynTest::CreateWithBoards(const std::vector<std::string>& productTypes)
{
    for (size_t i = 0; i < productTypes.size(); ++i) fake_->AddDevice("Dev" + std::to_string(i + 1), productTypes[i]);
    return Create();
}

int FotelynTest::LastWrittenCode() const
{
    auto writes = fake_->Calls("DAQmxWriteBinaryI16");
    // -99999 lies outside the 16-bit range, so "nothing written" cannot be mistaken for a code.
    return writes.empty() || writes.back().samples.empty() ? -99999 : writes.back().samples[0];
}

int FotelynTest::WriteCount() const { return int(fake_->Calls("DAQmxWriteBinaryI16").size()); }

std::vector<int16_t> FotelynTest::LastPattern() const
{
    auto writes = fake_->Calls("DAQmxWriteBinaryI16");
    return writes.empty() ? std::vector<int16_t>{} : writes.back().samples;
}

std::string FotelynTest::ErrorDescription(std::string* source)
{
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object away from the thread, so a second call finds nothing:
    // the description and source of one failure must be read together.
    if (GetErrorInfo(0, &info) != S_OK || !info) return "";
    CComBSTR text;
    info->GetDescription(&text);
    if (source) {
        CComBSTR src;
        info->GetSource(&src);
        *source = kp::text::ToUtf8(src.m_str);
    }
    return kp::text::ToUtf8(text.m_str);
}

}  // namespace kp::testing
