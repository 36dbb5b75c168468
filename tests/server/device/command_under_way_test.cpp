// A command that a feature sends or reads while another command waits for its reply, over the
// fake USB controller: the outer command keeps its packet and gets its own reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "server/codec/device_packet.h"
#include "server/codec/packet_codec.h"
#include "server/device/device_calls.h"
#include "server/mirror/send_byte_data2.h"
#include "tests/server/device/interpreter_fixture.h"

namespace {

using qxs::CKavroQxDevice;
using kp::usb::Page;

// Runs the test's nested command when the reader hands it a notification: the command whose
// read met the notification still waits for its reply then.
class NestedOnNotification final : public qxs::DeviceFeature, public qxs::ReplySideReader {
public:
    void OnNotification(const qxs::Packet&, const char*) override
    {
        if (nested) nested();
    }
    std::function<void()> nested;
};

struct Nested {
    const char* name;
    std::function<HRESULT(CKavroQxDevice&)> run;
    BYTE command, device;  // what goes out
};

void PrintTo(const Nested& n, std::ostream* os) { *os << n.name; }

const Nested kNested[] = {
    {"Send", [](CKavroQxDevice& d) { return qxs::Send(d, "21A0,1,0,0"); }, 0x21, 0xA0},
    {"GetStringData",
     [](CKavroQxDevice& d) {
         std::string reply;
         return qxs::ReadText(d, "28A1", "", reply);
     },
     0x28, 0xA1},
    {"BareGetStringData",  // _GetStringData
     [](CKavroQxDevice& d) {
         Text cookie(""), command("28A2"), reply;
         return d._GetStringData(cookie, command, &reply);
     },
     0x28, 0xA2},
    {"SendByteData2", [](CKavroQxDevice& d) { return qxs::SendByteData2(d, d, d, d, "0301", "5"); }, 0x03, 0x01},
};

class CommandUnderWay : public DeviceTest, public ::testing::WithParamInterface<Nested> {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        qxs::SetDeviceServicesFactory([](CKavroQxDevice&) {
            qxs::DeviceServices services;
            services.features.push_back(std::make_unique<NestedOnNotification>());
            return services;
        });
    }
    void TearDown() override
    {
        if (usb_ >= 0) fake_->SetResponder(usb_, nullptr);
        DeviceTest::TearDown();
        qxs::SetDeviceServicesFactory(TestDeviceServices);
    }

    // Slot 1 open on a fake controller: "28A0" is answered by a notification first, every other
    // command by its final reply at once; probes go unanswered.
    CKavroQxDevice& OpenSlot()
    {
        usb_ = AddController(7);
        fake_->SetResponder(usb_, [](const BYTE* p, Page& reply) {
            if (p[6] & 0x80) return false;
            std::copy(p, p + qxs::kChecksumOffset, reply.begin());  // the wire carries no check word
            if (p[qxs::kCommandOffset] == 0x28 && p[qxs::kDeviceCodeOffset] == 0xA0) {
                reply.fill(0);
                reply[qxs::kCommandOffset] = 0x26;
                reply[qxs::kDeviceCodeOffset] = 0xE0;
            } else {
                reply[qxs::kCommandOffset] = BYTE(p[qxs::kCommandOffset] | 0x40);
            }
            return true;
        });
        IKavroQxDevices* devices = NewCollection();
        CKavroQxDevice& slot = static_cast<qxs::CKavroQxDevices*>(devices)->Device(1);
        slot.SkipFirstStatusRead();
        EXPECT_EQ(1, slot.OpenPort());
        // A reply that never comes ends the read within this (only when the outer packet is lost).
        slot.SetReadCallBudget(5000);
        return slot;
    }
    // The last packet written with this command and device code, as the codec built it: the
    // wire carries all of it but the check word.
    qxs::Packet LastWritten(BYTE command, BYTE device)
    {
        const std::vector<std::vector<BYTE>> written = fake_->Written(usb_);
        for (auto it = written.rbegin(); it != written.rend(); ++it) {
            if ((*it)[qxs::kCommandOffset] != command || (*it)[qxs::kDeviceCodeOffset] != device) continue;
            qxs::Packet p{};
            std::copy_n(it->begin(), std::min(it->size(), qxs::kChecksumOffset), p.begin());
            const WORD sum = qxs::PacketChecksum(p);
            p[qxs::kChecksumOffset] = BYTE(sum >> 8);
            p[qxs::kChecksumOffset + 1] = BYTE(sum);
            return p;
        }
        ADD_FAILURE() << "nothing written with " << int(command) << "/" << int(device);
        return {};
    }

    int usb_ = -1;
};

TEST_P(CommandUnderWay, TheOuterCommandKeepsItsPacketAndGetsItsOwnReply)
{
    const Nested& n = GetParam();
    CKavroQxDevice& slot = OpenSlot();
    qxs::Packet outer{}, nested{};
    Page outerReply{};
    HRESULT nestedResult = E_FAIL;
    slot.FindFeature<NestedOnNotification>()->nested = [&] {
        outer = LastWritten(0x28, 0xA0);
        nestedResult = n.run(slot);
        nested = LastWritten(n.command, n.device);
        // The controller answers the outer command only now.
        std::copy(outer.begin(), outer.end(), outerReply.begin());
        outerReply[qxs::kCommandOffset] = 0x68;  // final
        outerReply[qxs::kPayloadOffset] = 0x12;
        outerReply[qxs::kPayloadOffset + 1] = 0x34;
        fake_->QueueReply(usb_, outerReply);
    };

    Text cookie(""), command("28A0"), reply;
    ASSERT_EQ(S_OK, static_cast<IKavroQxDevice*>(&slot)->GetStringData(cookie, command, &reply));
    EXPECT_EQ(S_OK, nestedResult);
    qxs::PacketCodec decoder;
    std::copy(outerReply.begin(), outerReply.end(), decoder.ReplyPacket().begin());
    std::string expected;
    decoder.DecodeReply(expected);
    EXPECT_EQ(reply.str(), expected);
    EXPECT_EQ(slot.Codec().CommandPacket(), outer);

    // The nested command went out with the next number, and that number stays used.
    const WORD outerSequence = qxs::ReadWord(outer, qxs::kSequenceOffset);
    EXPECT_EQ(qxs::ReadWord(nested, qxs::kSequenceOffset), outerSequence + 1);
    EXPECT_EQ(slot.Codec().SequenceCounter(), outerSequence + 1);
}

INSTANTIATE_TEST_SUITE_P(Nested, CommandUnderWay, ::testing::ValuesIn(kNested),
                         [](const ::testing::TestParamInfo<Nested>& info) { return std::string(info.param.name); });

}  // namespace
