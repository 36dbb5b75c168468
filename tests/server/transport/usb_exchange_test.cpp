/*
 * These tests run the USB send, receive, re-send and status calls for a slot against a fake driver
 * that fails chosen requests, queues replies and pages, and logs what reaches it. A successful
 * send normally leaves an entry in the slot's pending list; a matching reply removes it, while a
 * wrong or null reply flags entries for re-sending. The tests read that shared state through the
 * pending count and flags, and compare it with the fake's request counts, written packets and
 * recorded sleeps. Status pages take a separate path into tables of their own. The slot must be
 * open first, and type 2 status reads also need an overlapped event.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <thread>

#include "platform/base/clock.h"
#include "platform/devices/usb/usb_requests.h"
#include "platform/kernel/kernel.h"
#include "server/log/log_settings.h"
#include "platform/base/errors.h"
#include "server/transport/driver_error_text.h"
#include "server/transport/pending_commands.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "server/transport/usb_packet_exchange.h"
#include "server/transport/usb_status_read.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/transport/transport_fixture.h"

namespace {

// Fixture for the synchronous driver. The device gets its driver version before the slot is
// opened, because the open works with whatever version the fake then reports.
class Exchange : public FakeUsb {
protected:
    void SetUp() override
    {
        FakeUsb::SetUp();
        dev_ = fake_->AddDevice({ControllerId()}, 9);
        fake_->SetDriverVersion(dev_, 0x01, 0x00, 0x00, 0x00);  // type 0: one synchronous handle
        OpenSlot1();
    }
    // Counts attempts, failed ones included, whereas Written() holds just the packets that got
    // through. Tests compare the two to tell retries from successful writes.
    int Writes() { return fake_->Requests(dev_, IOCTL_KAVRO_USB_WRITE); }
    int Reads() { return fake_->Requests(dev_, IOCTL_KAVRO_USB_READ_REPLY); }
    int Receive(Packet& reply) { return qxs::ReceiveFromDeviceEx(1, reply.data(), 64); }

    int dev_ = 0;
};

// Builds the matching final reply by setting bit 7 of the command byte: 0x21 becomes 0xA1, and
// 0xA1 & 0x3F is 0x21 again. Unit and sequence stay equal, so the reply can be paired with its
// pending entry.
Packet Reply(const Packet& command)
{
    Packet r = command;
    r[10] = static_cast<BYTE>(command[10] | 0x80);  // a final reply keeps the low 6 bits
    return r;
}

TEST_F(Exchange, NotReadySevenTimesSleeps95msSevenTimesThenGivesUp)
{
    // Seven failures use up the whole retry allowance: a sleep follows each one, the last included
    // (7 x 95 = 665 ms), and no eighth write is tried.
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_WRITE, 7, ERROR_NOT_READY);
    const Packet p = Command(0x21, 0xA0, 1);
    EXPECT_EQ(qxs::SendToDeviceEx(1, p.data()), 0);
    EXPECT_EQ(CountSleeps(95), 7);
    EXPECT_EQ(Writes(), 7);
    // A send that fails must leave no entry, or a later time-out would re-send a command the
    // caller was told had failed.
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
}

TEST_F(Exchange, CrcSixTimesOnA21WriteRefreshesThenSucceedsOnTheSeventh)
{
    const int opens = fake_->Opens(dev_);
    // Six failures are one fewer than the limit, so the seventh write goes through. The handle is
    // reopened once in the whole run, not once per failure.
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_WRITE, 6, ERROR_CRC);
    const Packet p = Command(0x21, 0xA0, 2);
    EXPECT_NE(qxs::SendToDeviceEx(1, p.data()), 0);
    EXPECT_EQ(Writes(), 7);
    EXPECT_EQ(fake_->Opens(dev_), opens + 1);
    EXPECT_EQ(qxs::GetPendingCount(1), 1);
    // The six failed attempts leave no packet in the fake. The one that passed is 62 bytes long,
    // shorter than the 64-byte buffer used for replies.
    ASSERT_EQ(fake_->Written(dev_).size(), 1u);
    EXPECT_EQ(fake_->Written(dev_)[0].size(), 62u);
}

TEST_F(Exchange, CrcOnA20WriteGivesUpAfterOneFailure)
{
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_WRITE, 6, ERROR_CRC);
    // Apart from the sequence, just the command byte differs from the test above: 0x20 is not
    // retried after a CRC error. Five of the six prepared failures stay unused.
    const Packet p = Command(0x20, 0xA0, 3);
    EXPECT_EQ(qxs::SendToDeviceEx(1, p.data()), 0);
    EXPECT_EQ(Writes(), 1);
}

TEST_F(Exchange, TransferErrorOnADeadDeviceEndsAtOnce)
{
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_WRITE, 6, ERROR_CRC);
    // Failures are set per control code, so the write fails first and then the alive check. A 0x21
    // command would otherwise be retried, which shows that the alive check ends the loop.
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_ALIVE, 1, ERROR_NOT_READY);
    const Packet p = Command(0x21, 0xA0, 3);
    EXPECT_EQ(qxs::SendToDeviceEx(1, p.data()), 0);
    EXPECT_EQ(Writes(), 1);
}

TEST_F(Exchange, A26WriteIsNotRecordedAndDelaysTheNextWrite)
{
    logtest::Folder();
    qxs::SetLogLevel(1);
    qxs::SetCmdWaitTime(200);
    qxs::SetCmdWaitTime(-5);  // ignored
    const Packet delay = Command(0x26, 0xA0, 4);
    // The 0x26 command goes out without waiting itself; it arms the wait for the write that
    // follows. It adds no pending entry either.
    EXPECT_NE(qxs::SendToDeviceEx(1, delay.data()), 0);
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
    EXPECT_EQ(CountSleeps(200), 0);
    const Packet next = Command(0x21, 0xA0, 5);
    EXPECT_NE(qxs::SendToDeviceEx(1, next.data()), 0);
    EXPECT_EQ(CountSleeps(200), 1);
    EXPECT_NE(qxs::SendToDeviceEx(1, next.data()), 0);
    EXPECT_EQ(CountSleeps(200), 1);  // one-shot
    logtest::CloseLogs();
    // Three sends but one applied delay, hence one log line. The logs are closed before they are
    // read.
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "Send Command Delay:200[ms]").size(), 1u);
}

TEST_F(Exchange, SequenceWithBit15IsWrittenButNotRecorded)
{
    // 0x8001 is 0x8000 + 1, so bit 15 is set. The packet reaches the driver once, but no reply to
    // it is tracked.
    const Packet probe = Command(0x21, 0xA0, 0x8001);
    EXPECT_NE(qxs::SendToDeviceEx(1, probe.data()), 0);
    EXPECT_EQ(Writes(), 1);
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
}

TEST_F(Exchange, WrongReplyForAPendingSequenceIsFlaggedAndResentBeforeTheNextRead)
{
    const Packet command = Command(0x21, 0xA0, 6);
    ASSERT_NE(qxs::SendToDeviceEx(1, command.data()), 0);
    Packet wrong = Reply(command);
    // The sequence still matches the pending entry and just the unit byte differs, so the reply
    // counts as a wrong answer to this command rather than as a stray packet.
    wrong[11] = 0xA1;
    fake_->QueueReply(dev_, wrong);
    fake_->QueueReply(dev_, Reply(command));
    Packet reply{};
    // One call does the whole recovery: it reads the wrong reply, re-sends the command, reads
    // again and returns the good reply, which empties the list.
    EXPECT_NE(Receive(reply), 0);
    EXPECT_EQ(reply[11], 0xA0);
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
    const std::vector<DWORD> order = fake_->RequestLog(dev_);
    // Looking at the last four requests keeps those made while opening the slot out of the
    // comparison.
    const std::vector<DWORD> tail(order.end() - 4, order.end());
    // write, bad reply, the re-send (after the alive-free check), then the good reply
    EXPECT_EQ(tail, (std::vector<DWORD>{IOCTL_KAVRO_USB_WRITE, IOCTL_KAVRO_USB_READ_REPLY, IOCTL_KAVRO_USB_WRITE,
                                        IOCTL_KAVRO_USB_READ_REPLY}));
    // The re-send repeats the stored packet byte for byte, with the same sequence, so the later
    // reply still finds its entry.
    ASSERT_EQ(fake_->Written(dev_).size(), 2u);
    EXPECT_EQ(fake_->Written(dev_)[1], fake_->Written(dev_)[0]);
}

TEST_F(Exchange, WrongReplyFlagsTheEntry255)
{
    const Packet command = Command(0x21, 0xA0, 6);
    ASSERT_NE(qxs::SendToDeviceEx(1, command.data()), 0);
    Packet wrong = Reply(command);
    // Here the command byte is wrong instead of the unit: 0x22 against the pending 0x21. Calling
    // the check directly exposes the flag between marking and re-sending, which a full receive
    // would hide.
    wrong[10] = 0x22;
    EXPECT_EQ(qxs::ResponseCheck(1, wrong.data()), qxs::kBadReply);
    EXPECT_EQ(qxs::GetPendingFlag(1, 0), qxs::kResendWrongReply);
    // Re-sending clears the flag but keeps the entry, because the reply is still awaited. Dropping
    // it here would lose track of the command.
    EXPECT_EQ(qxs::ReSend_BadResponse("test", 1), 1);
    EXPECT_EQ(qxs::GetPendingFlag(1, 0), 0);
    EXPECT_EQ(qxs::GetPendingCount(1), 1);
}

TEST_F(Exchange, TwoNullRepliesWithTwoPendingResendBoth)
{
    const Packet a = Command(0x21, 0xA0, 7);
    const Packet b = Command(0x22, 0xA1, 8);
    ASSERT_NE(qxs::SendToDeviceEx(1, a.data()), 0);
    ASSERT_NE(qxs::SendToDeviceEx(1, b.data()), 0);
    const Packet null{};
    // With two commands pending, one null reply does not yet count as a loss. The second makes the
    // check return 1 and flags both entries, since a null reply does not tell which command it
    // belongs to.
    EXPECT_EQ(qxs::ResponseCheck(1, null.data()), qxs::kNullReply);
    EXPECT_EQ(qxs::CheckReSendPending("test", 1), 0);
    EXPECT_EQ(qxs::ResponseCheck(1, null.data()), qxs::kNullReply);
    EXPECT_EQ(qxs::CheckReSendPending("test", 1), 1);
    EXPECT_EQ(qxs::GetPendingFlag(1, 0), qxs::kResendMissing);
    EXPECT_EQ(qxs::GetPendingFlag(1, 1), qxs::kResendMissing);

    // The receive call first re-sends both flagged packets in their old order, giving a, b, a, b.
    // The reply to the first then removes its entry, so one stays pending and the bad reply count
    // is back at 0.
    fake_->QueueReply(dev_, Reply(a));
    Packet reply{};
    EXPECT_NE(Receive(reply), 0);
    const auto written = fake_->Written(dev_);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[2], written[0]);
    EXPECT_EQ(written[3], written[1]);
    EXPECT_EQ(qxs::GetPendingCount(1), 1);
    EXPECT_EQ(qxs::GetBadReplyCount(1), 0);
}

TEST_F(Exchange, EndlessNullRepliesEnd)
{
    // A standing reply answers read after read with zeros, so without the limit on bad replies in
    // a row this call would never return.
    fake_->SetStandingReply(dev_, Packet{});
    Packet reply{};
    EXPECT_EQ(Receive(reply), 0);
    EXPECT_EQ(Reads(), qxs::kMaxBadRepliesInRow);
}

TEST_F(Exchange, ReadTimeOutAndRetriesOfOtherErrors)
{
    Packet reply{};
    EXPECT_EQ(Receive(reply), 0);  // nothing queued: the driver's read time-out
    EXPECT_EQ(Reads(), 1);
    const int opens = fake_->Opens(dev_);
    // Seven failures end the call with no eighth try: 1 earlier read + 7 = 8. Unlike the plain
    // time-out above, which gives up after one read, these errors cause sleeps and one reopen.
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_READ_REPLY, 7, ERROR_PIPE_BUSY);
    EXPECT_EQ(Receive(reply), 0);
    EXPECT_EQ(Reads(), 8);
    EXPECT_EQ(CountSleeps(100), 7);
    EXPECT_EQ(fake_->Opens(dev_), opens + 1);
}

TEST_F(Exchange, StatusPagesAreStoredOnlyWhenNewAndMarked)
{
    kp::usb::Page page{};
    page[0] = '@';
    // Byte 5 serves as content that tells the pages of this test apart; byte 0 holds the mark.
    page[5] = 1;
    fake_->QueueStatus(dev_, page);
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusNewPage);
    EXPECT_NE(qxs::GetStatusTime(1), 0u);
    fake_->QueueStatus(dev_, page);
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusNoChange);
    kp::usb::Page unmarked = page;
    // The content changes along with the mark, so the page is turned down for its missing '@' and
    // not for being a repeat. The stored page must still be the first one.
    unmarked[0] = 'Q';
    unmarked[5] = 2;
    fake_->QueueStatus(dev_, unmarked);
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusNoChange);
    BYTE stored[64];
    ASSERT_EQ(qxs::GetStatusPacket(1, stored, 64), 1);
    EXPECT_EQ(stored[0], '@');
    EXPECT_EQ(stored[5], 1);
    // Slot 2 was not opened here, and 101 gets the same answer, so callers see one code for both.
    EXPECT_EQ(qxs::StatusFromDeviceEx(2), qxs::kStatusNoHandle);
    EXPECT_EQ(qxs::StatusFromDeviceEx(101), qxs::kStatusNoHandle);
}

// Adds no device in its set-up: each test picks its own driver version before it opens a handle.
class OverlappedExchange : public FakeUsb {};

TEST_F(OverlappedExchange, TypeTwoStatusReadWaitsOnTheSecondHandle)
{
    const int dev = fake_->AddDevice({ControllerId()}, 11);
    fake_->SetDriverVersion(dev, 0x03, 0x00, 0x01, 0x03);
    OpenSlot1();
    ASSERT_EQ(qxs::MicroscopeDriverType(), 2);
    ASSERT_TRUE(qxs::IsValidHandle(qxs::GetStatusHandle(1)));
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusNoHandle);  // no overlapped event yet
    qxs::SetOverlapEvent(1, 1);
    std::thread device([&] {
        // The pause lets the main thread enter the status read first, so the page should arrive
        // while that read is waiting on its event.
        Sleep(50);
        kp::usb::Page page{};
        page[0] = '@';
        page[9] = 3;
        fake_->QueueStatus(dev, page);
    });
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusNewPage);
    // Join before leaving the test: the thread uses local variables by reference, and destroying a
    // joinable std::thread ends the process. An ASSERT between start and join could return too
    // early.
    device.join();
    BYTE stored[64];
    qxs::GetStatusPacket(1, stored, 64);
    EXPECT_EQ(stored[9], 3);

    // The two failures separate the result codes: an invalid handle is reported as a driver error,
    // an I/O device error as another error.
    fake_->FailNext(dev, IOCTL_KAVRO_USB_READ_STATUS, 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusDriverError);
    fake_->FailNext(dev, IOCTL_KAVRO_USB_READ_STATUS, 1, ERROR_IO_DEVICE);
    EXPECT_EQ(qxs::StatusFromDeviceEx(1), qxs::kStatusOtherError);
    qxs::SetOverlapEvent(1, 0);
    // Closing clears both handles of the slot to null, not to INVALID_HANDLE_VALUE.
    qxs::CloseDeviceHandle();
    EXPECT_EQ(qxs::GetDeviceHandle(1), nullptr);
    EXPECT_EQ(qxs::GetStatusHandle(1), nullptr);
}

}  // namespace

namespace {

TEST_F(Exchange, TimeOutResendsEveryEntryAndAGoneDeviceEmptiesTheList)
{
    const Packet a = Command(0x21, 0xA0, 20);
    const Packet b = Command(0x23, 0xA2, 21);
    ASSERT_NE(qxs::SendToDeviceEx(1, a.data()), 0);
    ASSERT_NE(qxs::SendToDeviceEx(1, b.data()), 0);
    // A time-out re-sends the entries in list order and keeps them, since their replies are still
    // due.
    EXPECT_EQ(qxs::ReSendPendingCommands("test", 1), 1);
    const auto written = fake_->Written(dev_);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[2], written[0]);
    EXPECT_EQ(written[3], written[1]);
    EXPECT_EQ(qxs::GetPendingCount(1), 2);

    // When the alive check fails, nothing more is written (still 4 packets) and the list is
    // emptied, so commands for a gone device are not repeated later.
    fake_->FailNext(dev_, IOCTL_KAVRO_USB_ALIVE, 1, ERROR_NOT_READY);
    EXPECT_EQ(qxs::ReSendPendingCommands("test", 1), 0);
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
    EXPECT_EQ(fake_->Written(dev_).size(), 4u);

    ASSERT_NE(qxs::SendToDeviceEx(1, a.data()), 0);
    ASSERT_NE(qxs::SendToDeviceEx(1, b.data()), 0);
    // Returns 2 for the two entries it drops.
    EXPECT_EQ(qxs::ResetReSendCmd(1), 2);
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
}

TEST_F(Exchange, DriverErrorTextsAndNames)
{
    // Text and name are compared exactly, so case, spacing and spelling belong to the expected
    // result.
    struct Case {
        DWORD error;
        const char* text;
        const char* name;
    } cases[] = {
        {ERROR_NOT_READY, "Failed : Unknown", " Device Driver Error : STATUS_DEVICE_NOT_READY"},
        {ERROR_CRC, "Failed : USB Transfer(Err_CRC)", " Device Driver Error : STATUS_DEVICE_DATA_ERROR"},
        {ERROR_INVALID_PARAMETER, "Failed : Invalid Size(Err_Param)", " Device Driver Error : STATUS_INVALID_PARAMETER"},
        {ERROR_SEM_TIMEOUT, "Failed : Unknown", " Device Driver Error : STATUS_IO_TIMEOUT"},
        {ERROR_INSUFFICIENT_BUFFER, "failed : Memory Size Small(Err_Size)", " Device Driver Error : STATUS_BUFFER_TOO_SMALL"},
        {ERROR_PIPE_BUSY, "Failed : PIPE Busy(Err_Pipe)", " Device Driver Error : STATUS_PIPE_BUSY"},
        {ERROR_IO_PENDING, "Failed : Unknown", " Device Driver Error : STATUS_PENDING"},
        {ERROR_IO_DEVICE, "Failed : Unknown", " Device Driver Error : STATUS_IO_DEVICE_ERROR"},
        {ERROR_NO_SYSTEM_RESOURCES, "falied : Memory allocate error(Err_Resource)",
         " Device Driver Error : STATUS_INSUFFICIENT_RESOURCES"},
    };
    logtest::Folder();
    for (const Case& c : cases) {
        // The text call takes its error from the thread's last error, while the name call gets it
        // as an argument. Nothing may come between this line and the text call that could change
        // the last error.
        SetLastError(c.error);
        char text[64];
        // The filler shows that the call ends the text itself; in a zeroed buffer a missing
        // terminator would go unnoticed.
        std::memset(text, 'x', sizeof text);
        qxs::GetDriverErrorText(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.error;
        qxs::GetDriverErrorName("Names", c.error, 3);
    }
    SetLastError(ERROR_CRC);
    // Eight bytes hold seven characters and the terminator, so "Failed : USB..." is cut to "Failed
    // ".
    char small[8];
    qxs::GetDriverErrorText(small, sizeof small);
    EXPECT_STREQ(small, "Failed ");
    qxs::GetDriverErrorName(nullptr, ERROR_CRC, 3);
    qxs::GetDriverErrorName("Names", ERROR_ACCESS_DENIED, 3);
    logtest::CloseLogs();
    const std::vector<std::string> lines = logtest::Containing(logtest::MicroscopeLines(), "Names::");
    // Nine cases plus the unknown error make ten lines. The call with a null name adds none under
    // this prefix.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(lines[i].find(std::string("Names:: ") + cases[i].name + " :<0>"), std::string::npos) << lines[i];
    EXPECT_NE(lines.back().find(" Device Driver Unknown Error : "), std::string::npos) << lines.back();
    // Some text must stand between the two colons: an unknown error is logged with a description,
    // not an empty one.
    EXPECT_EQ(lines.back().find(" Device Driver Unknown Error :  :"), std::string::npos) << lines.back();
}

}  // namespace

namespace {

TEST_F(OverlappedExchange, LaserUnitExchangeAndStatusPages)
{
    const int laser = fake_->AddDevice({ControllerId("7841")}, 12);
    fake_->SetDriverVersion(laser, 0x03, 0x00, 0x01, 0x02);  // laser type 2
    ASSERT_EQ(qxs::CountLaserDevices(), 1);
    HANDLE second = nullptr;
    HANDLE device = qxs::OpenLaserDeviceHandle(0, &second);
    ASSERT_TRUE(qxs::IsValidHandle(device));
    // Opening returns the two handles to the caller; the slot knows them only after this call.
    qxs::SetLaserDeviceHandles(1, device, second);
    EXPECT_EQ(qxs::LaserStatusFromDeviceEx(1), qxs::kStatusNoHandle);
    qxs::SetLaserOverlapEvent(1, 1);
    qxs::SetLaserOverlapEvent(1, 1);  // a second create replaces the first event

    const Packet command = Command(0x21, 0x20, 1);
    EXPECT_NE(qxs::SendToLaserDevice(device, command.data(), 64), 0);
    ASSERT_EQ(fake_->Written(laser).size(), 1u);
    EXPECT_EQ(fake_->Written(laser)[0].size(), 64u);
    // The command itself is queued as the reply, without the reply bit, and comes back unchanged:
    // this path does not match replies to commands.
    fake_->QueueReply(laser, command);
    Packet reply{};
    EXPECT_NE(qxs::ReceiveFromLaserDevice(device, reply.data(), 64), 0);
    EXPECT_EQ(reply, command);

    kp::usb::Page page{};
    // The laser unit's mark is 'Q', the reverse of the microscope's. Below, '@' makes the page
    // differ from the stored one and it is still not taken.
    page[0] = 'Q';
    page[1] = 4;
    fake_->QueueStatus(laser, page);
    EXPECT_EQ(qxs::LaserStatusFromDeviceEx(1), qxs::kStatusNewPage);
    EXPECT_NE(qxs::GetLaserStatusTime(1), 0u);
    fake_->QueueStatus(laser, page);
    EXPECT_EQ(qxs::LaserStatusFromDeviceEx(1), qxs::kStatusNoChange);
    page[0] = '@';
    fake_->QueueStatus(laser, page);
    EXPECT_EQ(qxs::LaserStatusFromDeviceEx(1), qxs::kStatusNoChange);
    BYTE stored[64];
    ASSERT_EQ(qxs::GetLaserStatusPacket(1, stored, 64), 1);
    EXPECT_EQ(stored[0], 'Q');
    EXPECT_EQ(qxs::GetStatusPacket(1, stored, 64), 1);
    EXPECT_EQ(stored[0], 0);  // the microscope table of the slot is apart
    // One sleep of each length in the whole test, which has one write and one read.
    EXPECT_EQ(CountSleeps(5), 1);
    EXPECT_EQ(CountSleeps(2), 1);
    qxs::SetLaserOverlapEvent(1, 0);
    // The record outlives its event; just the event handle is cleared.
    EXPECT_EQ(qxs::GetLaserOverlapRecord(1)->hEvent, nullptr);
}

}  // namespace
