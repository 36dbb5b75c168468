/*
 * Takes one request packet at a time, answers it through a handler table and holds the answers
 * until they are due. RouteSend offers a packet to the laser units first; what they decline is
 * copied into request_, validated, perhaps given a simulated error, and dispatched. The later
 * steps read request_ and the arrival times from the members, so these are good only while lock_
 * is held. ReadDueReply hands out the due replies and settles the count of open acknowledged
 * commands.
 */
#include "simulator/engine/command_process.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "simulator/engine/command_validation.h"
#include "simulator/engine/random_delay.h"
#include "simulator/settings/load_save.h"

CCommandProcess::CCommandProcess(CDummyData& data, EngineSeams& seams, WindowSeam& windows)
    : data_(data), seams_(seams), windows_(windows) {}

void CCommandProcess::LoadSettings() {
    std::lock_guard<std::mutex> hold(lock_);
    LoadAllSettings(*this, data_);
    // Taken after the load, so the loaded values are the baseline for later change checks and do
    // not count as changes themselves.
    snapshot_ = StatusSnapshot::Take(data_);
    table_.Add(OwnDispatchRows());
}

int CCommandProcess::SaveSettings() {
    std::lock_guard<std::mutex> hold(lock_);
    return SaveAllSettings(*this, data_);
}

void CCommandProcess::AttachLasers(std::unique_ptr<LaserPort> lasers) {
    std::lock_guard<std::mutex> hold(lock_);
    lasers_ = std::move(lasers);
}

bool CCommandProcess::AddRows(std::span<const DispatchRow> rows) {
    std::lock_guard<std::mutex> hold(lock_);
    return table_.Add(rows);
}

int CCommandProcess::WantedWindows() {
    std::lock_guard<std::mutex> hold(lock_);
    return wantedWindows_;
}

void CCommandProcess::SetWantedWindows(int flags) {
    std::lock_guard<std::mutex> hold(lock_);
    wantedWindows_ = flags;
}

int32_t CCommandProcess::OpenAcknowledged() {
    std::lock_guard<std::mutex> hold(lock_);
    return openAcknowledged_;
}

void CCommandProcess::RefreshPages(uint16_t key) {
    if (windows_.Exists(WindowSeam::Microscope)) {
        windows_.RefreshPages(key);
    }
}

void CCommandProcess::RefreshLaserPage(int key) {
    if (windows_.Exists(WindowSeam::Laser)) {
        windows_.RefreshPage(key);
    }
}

// Checks the microscope window, not the laser one: Route asks for that same window when a text
// laser line arrives.
void CCommandProcess::RefreshLaserSetting(int what) {
    if (windows_.Exists(WindowSeam::Microscope)) {
        windows_.RefreshLaserSetting(what);
    }
}

// A text line goes to the text laser, a packet to 0x3031 to the QM5R unit, the rest to the
// microscope.
void CCommandProcess::RouteSend(const uint8_t* packet) {
    // lock_ is not recursive and handlers run inside this hold, so a handler that called a locking
    // method such as AddRows or WakeWorkers would deadlock. The wake follows Route, whose early
    // returns all end here, so one call covers each outcome.
    std::lock_guard<std::mutex> hold(lock_);
    Route(packet);
    wakes_.WakeSleepers(*this);
}

void CCommandProcess::WakeWorkers() {
    std::lock_guard<std::mutex> hold(lock_);
    wakes_.WakeSleepers(*this);
}

void CCommandProcess::Route(const uint8_t* packet) {
    // Any result but -1 means the laser unit took the packet.
    if (lasers_->RouteText(packet) != -1) {
        wantedWindows_ |= WindowSeam::Microscope;
        return;
    }
    if (lasers_->RouteQM5R(packet) != -1) {
        wantedWindows_ |= WindowSeam::Laser;
        return;
    }
    wantedWindows_ |= WindowSeam::Microscope;
    // Tested after the lasers, so their packets get through with the link down, and after the
    // window wish, which a lost request still sets.
    if (data_.Device.USBCommunicateState == 0) {
        return;  // the simulated link is down: the request is lost
    }
    responseOverride_ = -1;
    if (packet == nullptr) {
        return;
    }
    CopyRequest(packet);
    SetTimedCommandFlag();
    // Counted before validation, because the error reply to a refused request also lowers the
    // count when it is read. With 100 commands open, the next one makes it 101 and is refused.
    if ((request_[10] >> 6) == 2) {
        ++openAcknowledged_;
    }
    // Wraps from 0x7FFFFFFE to 1, so a numbered request never carries 0.
    requestCounter_ = requestCounter_ >= 0x7FFFFFFE ? 1 : requestCounter_ + 1;
    if (Validate() != 0) {
        return;
    }
    // Only -1 leaves the dispatch to Route; after the other results a second dispatch would run
    // the handler twice. The top bits are masked off, so 0xA1 draws its error from the row of
    // 0x21.
    if (SimulateError(request_[10] & 0x3F, request_[11]) == -1) {
        DispatchCommand();
    }
}

void CCommandProcess::CopyRequest(const uint8_t* packet) {
    std::memcpy(request_, packet, kPacketSize);
    // The monotonic time decides when a reply is due, the wall time only its printed stamp, so a
    // clock change does not delay replies.
    arrivalMs_ = seams_.MonotonicMs();
    arrivalWallMs_ = seams_.WallMs();
}

void CCommandProcess::SetTimedCommandFlag() {
    const uint8_t c = request_[10];
    const bool timed = c == 0x01 || c == 0x03 || (c >= 0x11 && c <= 0x16) || (c >= 0x20 && c <= 0x23) || c == 0x26;
    data_.IsRandomTime = timed ? 1 : 0;
}

// First failure wins.
int CCommandProcess::Validate() {
    const uint8_t command = request_[10];
    const uint8_t unit = request_[11];
    int index = -1;
    if (openAcknowledged_ > kMaxOpenAcknowledged) {
        index = kErrAckOverflow;
    } else if (!IsValidCommandCode(command & 0x3F)) {
        index = kErrCommandCode;
    } else if (!IsValidUnit(unit)) {
        // Must precede the installation check, which lets units it does not list pass.
        index = kErrDeviceCode;
    } else if (CheckUnitInstalled(unit, command) != 0) {
        index = kErrDisconnected;
    } else if (data_.Device.LimitFlag == 0 && (command == 0x16 || command == 0x1E)) {
        index = kErrOutOfRange;
    }
    if (index < 0) {
        return 0;
    }
    QueueError(index);
    return 1;
}

int CCommandProcess::CheckUnitInstalled(uint8_t unit, uint8_t command) const {
    const InstallationStatus& in = data_.Installed;
    // Exactly 1 counts as installed here, whereas the nosepiece fields also use 2.
    auto flag = [](int32_t value) { return value == 1 ? 0 : 1; };
    switch (unit) {
    case 0xA0:
        if (in.Objectives == 1 || in.Objectives == 2) {
            return 0;
        }
        // Without the other nosepiece, six commands still pass: 0x11 is let through, 0x21 is
        // refused.
        return in.ObjectivesNoLyra == 2 && (command == 0x11 || command == 0x12 || command == 0x13 || command == 0x19 ||
                                            command == 0x1A || command == 0x1B)
                   ? 0
                   : 1;
    case 0xA1: return in.ObjectivesNoLyra == 2 ? 0 : 1;
    case 0xA2: return flag(in.Condenser);
    case 0xA3: return flag(in.Filter1);
    case 0xA4: return flag(in.Filter2);
    case 0xA5: return flag(in.EXFilter);
    case 0xA6: return flag(in.BAFilter);
    case 0xA7: return flag(in.Mirror);
    case 0xA8: return flag(in.MicroMeter);
    case 0xA9: return flag(in.OpticalPath);
    case 0xAA: return flag(in.Bottom);
    case 0xAB: return flag(in.ZDrive);
    case 0xAC:
        return in.PiezoZ == 1 || (data_.Device.QxEMain != 0 && (command == 0x11 || command == 0x19)) ? 0 : 1;
    case 0xAD: return flag(in.XDrive);
    case 0xAE: return flag(in.YDrive);
    case 0xAF: case 0xB0: return flag(in.Lyra);
    case 0xB1: return flag(in.Shutter1);
    case 0xB2: return flag(in.Shutter2);
    case 0xB3: return flag(in.DSC1);
    case 0xB4: return flag(in.DSC2);
    case 0xB5: case 0xB6: return flag(in.DiaLamp);
    case 0xB7: case 0xB8: return flag(in.EpiLamp);
    case 0xB9: case 0xBA: return flag(in.Lumetra);
    // From here to 0xF6 only command 0x03 depends on the hardware; other commands pass without it.
    case 0xE0: return command != 0x03 || in.Objectives != 0 || in.ObjectivesNoLyra != 0 ? 0 : 1;
    case 0xE2: return command != 0x03 || in.Condenser == 1 ? 0 : 1;
    case 0xE6: return command != 0x03 || in.EXFilter == 1 ? 0 : 1;
    case 0xE8: return command != 0x03 || in.BAFilter == 1 ? 0 : 1;
    case 0xE4: return command != 0x03 || in.Filter1 == 1 || in.Filter2 == 1 ? 0 : 1;
    case 0xF1: case 0xF5: return command != 0x03 || data_.Device.Remote == 1 ? 0 : 1;
    case 0xF2: case 0xF6: return command != 0x03 || data_.Device.Ergo == 1 ? 0 : 1;
    default: return 0;
    }
}

int CCommandProcess::GetErrorPayload(int index, uint8_t* payload) const {
    if (index < 0 || index >= kErrorCodeRows) {
        return 1;
    }
    const uint16_t code = data_.ErrorCodes[index].Code;
    if (code == 0) {
        return 1;
    }
    Put16(payload, code);
    return 0;
}

int CCommandProcess::Fail(int index, uint8_t* reply, uint16_t& length) const {
    // The result is ignored: for an index without a code the reply keeps its zeroed bytes and goes
    // out with code 0.
    GetErrorPayload(index, reply);
    length = 2;
    return 1;
}

void CCommandProcess::QueueError(int index) {
    uint8_t payload[2] = {};
    GetErrorPayload(index, payload);
    QueueReply(3, payload, 2, 0);
}

// The first matching row wins, so a later duplicate has no effect. The result points into data_
// and is not a copy.
const CommandInfoRow* CCommandProcess::FindCommandInfo(uint8_t command, uint8_t unit) const {
    for (const CommandInfoRow& row : data_.CommandInfo) {
        if (row.Command == command && row.Unit == unit) {
            return &row;
        }
    }
    return nullptr;
}

int32_t CCommandProcess::GetResponseTime(uint8_t code, uint8_t unit) {
    const CommandInfoRow* row = FindCommandInfo(code, unit);
    const int32_t max = row != nullptr ? row->MaxResponseTime : 0;
    const int32_t min = row != nullptr ? row->MinResponseTime : 0;
    const bool turret = (code == 0x21 || code == 0x22) && ((unit >= 0xA0 && unit <= 0xA6) || unit == 0xA9);
    if (turret) {
        // These moves take the minimum and draw no random number: with a row of 500 to 900 ms,
        // 0x21 to 0xA1 gives 500.
        return min;
    }
    return static_cast<int32_t>(RandomDelayMs(min, max, seams_.Random()));
}

// Duration in ms; the local stamp of the due time goes to `text` ("" when due at once).
int64_t CCommandProcess::ComputeDueTime(int kind, int ackFlag, char* text) {
    text[0] = '\0';
    if (data_.IsRandomTime == 0) {
        return 0;
    }
    // Error replies and interim acknowledgements keep these 50 ms; the command table is not
    // consulted for them.
    int64_t duration = 50;
    if (kind != 3 && ackFlag == 0) {
        const CommandInfoRow* row = FindCommandInfo(request_[10], request_[11]);
        const int32_t count = row != nullptr ? row->IsCountValue : 0;
        // The handler's override needs a row without IsCountValue: an override of 200 gives 200 ms
        // when the count is 0, and the table's response time when it is not.
        duration = responseOverride_ >= 0 && count == 0 ? responseOverride_
                                                         : GetResponseTime(request_[10] & 0x3F, request_[11]);
    }
    const int64_t due = arrivalWallMs_ + duration;
    const time_t seconds = static_cast<time_t>(due / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    // Wider than the 17 digits needed, since an int may print wider than its field; only the first
    // 17 characters are kept.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(due % 1000));
    std::memcpy(text, stamp, sizeof(ReplySlot::dueText) - 1);  // 17 digits
    text[sizeof(ReplySlot::dueText) - 1] = '\0';
    return duration;
}

uint16_t CCommandProcess::GetOwnAddress() const {
    // The first match wins: with a main body and hub A both present the address is 0x3000.
    if (data_.Device.QxEMain != 0) {
        return 0x3000;
    }
    if (data_.Device.HubA == 1) {
        return 0x3010;
    }
    return data_.Device.HubB == 1 ? 0x3020 : 0x7000;
}

void CCommandProcess::QueueReply(int kind, const uint8_t* payload, uint16_t length, int ackFlag) {
    if (request_[10] == 0x26 && kind != 3) {
        return;  // recipe transfers get no normal reply
    }
    ReplySlot* slot = replies_.FreeSlot();
    if (slot == nullptr) {
        return;  // all slots used: the reply is lost
    }
    // A handler's buffer is larger than a packet's payload, so the length is cut before the copy.
    if (length > kPayloadSize) {
        length = kPayloadSize;
    }
    char text[sizeof slot->dueText];
    const int64_t duration = ComputeDueTime(kind, ackFlag, text);

    uint8_t* p = slot->packet;
    std::memset(p, 0, kPacketSize);
    // A broadcast is answered from the configured address.
    const uint16_t source = Get16(request_ + 4) == 0xFFFF ? GetOwnAddress() : Get16(request_ + 4);
    PutReplyHeader(p, request_, source, length, kind == 3);
    if (length > 0) {
        std::memcpy(p + kPayloadOffset, payload, length);
    }
    // Computed once the header and payload are in place; a later change to the packet would make
    // it stale.
    Put16(p + 62, PacketChecksum(p));
    std::memcpy(slot->dueText, text, sizeof text);
    // 0 means due at once; a request that arrived at 5000 with a duration of 50 is due at 5050.
    slot->dueMs = duration > 0 ? arrivalMs_ + static_cast<uint64_t>(duration) : 0;
    slot->requestCommand = request_[10];
    slot->ackFlag = ackFlag;
    slot->requestNumber = requestCounter_;  // last: the slot is complete when it counts as used

    const uint8_t command = request_[10];
    // Interim acknowledgements and errors note no motion, so an acknowledged move is noted once,
    // with the duration of its final reply.
    if (kind == 1 && ackFlag == 0 && (command == 0x21 || command == 0x22 || command == 0xA1 || command == 0xA2)) {
        NoteMotion(duration);
    }
}

int CCommandProcess::DispatchCommand() {
    // The whole command byte goes into the key, so 0x21 and 0xA1 are looked up separately.
    const CommandHandler handler = table_.Find(Key(request_[10], request_[11]));
    if (handler == nullptr) {
        QueueError(kErrNoHandler);
        return 1;
    }
    uint8_t requestPayload[kPayloadSize + 2];  // handlers may read a word past a full payload
    std::memcpy(requestPayload, request_ + kPayloadOffset, kPayloadSize);
    requestPayload[kPayloadSize] = requestPayload[kPayloadSize + 1] = 0;
    uint8_t reply[kHandlerReplySize] = {};
    uint16_t length = 0;
    // On failure two bytes go out whatever length the handler set, and an acknowledged command
    // gets no interim answer.
    if (handler(*this, requestPayload, reply, length) != 0) {
        QueueReply(3, reply, 2, 0);
        return 1;
    }
    // Queued before the final reply; both carry the same request number and differ in ackFlag.
    if ((request_[10] >> 6) == 2) {
        const uint8_t ack[2] = {0x00, 0x10};
        QueueReply(1, ack, 2, 1);
    }
    QueueReply(1, reply, length, 0);
    return 0;
}

// -1: no error drawn; 0: dispatched with an error value applied; 1: error reply queued.
int CCommandProcess::SimulateError(uint8_t code, uint8_t unit) {
    const CommandInfoRow* row = FindCommandInfo(code, unit);
    if (row == nullptr) {
        return -1;
    }
    // 0 means never and 100 always; between them the draw decides.
    const int32_t probability = row->ErrorProbability;
    if (probability <= 0) {
        return -1;
    }
    if (probability < 100) {
        // A draw of 16384 gives r = 50: an error at probability 50, none at 49. An r of 0 is never
        // an error.
        const int r = static_cast<int>(static_cast<float>(seams_.Random()) / 32767.0f * 100.0f);
        if (r == 0 || r > probability) {
            return -1;
        }
    }
    if (row->ErrorCode != 0) {
        // A code from 1 to 9 is answered without running the handler, so the state stays as it
        // was; a code outside that range counts as no error.
        if (row->ErrorCode < 1 || row->ErrorCode > 9) {
            return -1;
        }
        const uint8_t payload[2] = {0x00, static_cast<uint8_t>(row->ErrorCode)};
        QueueReply(3, payload, 2, 0);
        return 1;
    }
    // The handler runs first, because it sets the position that the error value then shifts.
    if (DispatchCommand() == 1) {
        return 1;
    }
    if (code != 0x21 && code != 0x22) {
        return 0;
    }
    ApplyErrorValue(unit, row->ErrorValue);
    const int axis = unit == 0xAD ? kAxisX : unit == 0xAE ? kAxisY : unit == 0xAB ? kAxisZ : -1;
    if (axis >= 0) {
        AxisMotion& m = axes_[axis];
        // Read again after the shift, so the motion ends at the shifted position and not at the
        // one requested.
        m.target = *AxisPosition(axis);
        m.unit = unit;
        m.command = code;
        m.started = true;
        m.startMs = arrivalMs_;
        m.durationMs += 50;
    } else {
        // Units without an axis record have no motion to restart here, so their window pages are
        // refreshed directly.
        RefreshPages(static_cast<uint16_t>(Key(code, unit)));
    }
    return 0;
}

int CCommandProcess::ReadDueReply(uint8_t* packet) {
    if (packet == nullptr) {
        return 1;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Selector 2 reads the QM5R queue only; any other the text laser queue first, then (0 only)
    // the QM5R queue, then the microscope's.
    bool lasersUsed = false;
    if (packet[0] == 2) {
        if (lasers_->ReadDueQM5R(packet, lasersUsed) == 0) {
            return 0;
        }
        if (lasersUsed) {
            return 1;
        }
    } else {
        // Saved first, because the laser read gets the same buffer and may overwrite the selector.
        const uint8_t selector = packet[0];
        if (lasers_->ReadDueText(packet, lasersUsed) == 0) {
            return 0;
        }
        bool qm5rUsed = false;
        if (selector == 0 && lasers_->ReadDueQM5R(packet, qm5rUsed) == 0) {
            return 0;
        }
        lasersUsed = lasersUsed || qm5rUsed;
        // With the link down the microscope's queue is left untouched, and the caller gets 1 even
        // if it is empty.
        if (data_.Device.USBCommunicateState == 0) {
            return 1;
        }
        bool anyUsed = false;
        ReplySlot* slot = replies_.FirstDue(seams_.MonotonicMs(), anyUsed);
        if (slot != nullptr) {
            std::memcpy(packet, slot->packet, kPacketSize);
            // Done before Clear, since this and the count below still read the slot.
            EndMotionOfReply(*slot);
            // Only the final reply, positive or error, closes an acknowledged command; the interim
            // one has ackFlag 1.
            if ((slot->requestCommand >> 6) == 2 && slot->ackFlag == 0 && openAcknowledged_ > 0) {
                --openAcknowledged_;
            }
            ReplyQueue::Clear(*slot);
            return 0;
        }
        // Something is queued but not yet due, which 1 tells apart from the empty case below.
        if (anyUsed || lasersUsed) {
            return 1;
        }
    }
    // With nothing queued the result is 0 as for a real reply, so the caller has to recognise the
    // blank packet by its byte 11.
    std::memset(packet, 0, kPacketSize);
    packet[11] = 1;
    return 0;
}
