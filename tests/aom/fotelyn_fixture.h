// Shared by the intensity library's tests: the library registered in the sandbox registry,
// NiCardControl created by class identifier over the recording fake driver, the event log
// captured, and small readers of what the fake recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "idl/Fotelyn.h"
#include "platform/com/atl/atlcom.h"
#include "platform/service/event_log.h"
#include "tests/platform/devices/daq/fake/fake_daq_driver.h"

namespace kp::testing {

std::string FotelynLibraryPath();
HRESULT CallFotelynExport(const char* name);

// Writes `text` to a new file in the sandbox and returns its path.
std::string WriteSandboxFile(const std::string& name, const std::string& text);

// A VARIANT holding a one-dimensional array of 16-bit integers (VT_ARRAY | VT_I2).
class ShortArray {
public:
    explicit ShortArray(const std::vector<int16_t>& values, VARTYPE vt = VT_I2);
    ~ShortArray();
    VARIANT& Variant() { return variant_; }

private:
    VARIANT variant_{};
};

class FotelynTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object (the creation's HRESULT in `hr`).
    CComPtr<INiCardControl> Create(HRESULT* hr = nullptr);
    // A board of each product type (Dev1, Dev2, ...), then a new object.
    CComPtr<INiCardControl> CreateWithBoards(const std::vector<std::string>& productTypes);

    // The sample the last single-value write put out.
    int LastWrittenCode() const;
    int WriteCount() const;
    // The samples of the last pattern write.
    std::vector<int16_t> LastPattern() const;
    // Events reported since the start of the test.
    const std::vector<kp::eventlog::Record>& Events() const { return *events_; }
    // The description of the thread's error information ("" when none).
    static std::string ErrorDescription(std::string* source = nullptr);

    std::unique_ptr<FakeDaqDriver> fake_;
    std::shared_ptr<std::vector<kp::eventlog::Record>> events_ = std::make_shared<std::vector<kp::eventlog::Record>>();
};

}  // namespace kp::testing
