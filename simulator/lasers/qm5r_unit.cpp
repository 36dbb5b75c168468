/*
 * Takes a request packet through a fixed series of checks and leaves the answer in a queue that is
 * polled separately. Route copies the packet into request_, and the checks, the simulated error,
 * the handler and the reply header all work from that copy, so a reply has to be queued before the
 * next request comes in. The first failed check decides the error reply; otherwise SimulateError
 * may answer, or Dispatch runs the handler from the row table. ReadDue hands a reply out once its
 * time has come.
 */
#include "simulator/lasers/qm5r_unit.h"

#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/lasers/laser_status_page.h"

namespace {

// Takes the command without its two top bits: the caller masks with 0x3F, so 0x51 and 0x91 are
// both checked as 0x11.
bool IsValidCode(uint8_t code) {
    for (uint8_t c : {0x11, 0x19, 0x13, 0x1B, 0x20, 0x21, 0x22, 0x26, 0x28, 0x29, 0x08}) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

bool IsValidDevice(uint8_t d) {
    // 0x54 carries the sequence's running state, which the server reads for its status; 0xAE
    // takes the powers of all lines at once.
    return (d >= 0x40 && d <= 0x43) || (d >= 0x50 && d <= 0x55) || (d >= 0xA0 && d <= 0xA7) ||
           (d >= 0xAA && d <= 0xAE) || (d >= 0xB0 && d <= 0xB7) || (d >= 0xC0 && d <= 0xCF) || d == 0x11;
}

// Compares the whole command byte, so 0x21 is answered after a delay but 0x61 at once.
bool IsTimed(uint8_t command) {
    return command == 0x11 || command == 0x13 || command == 0x20 || command == 0x21 || command == 0x22 ||
           command == 0x26;
}

}  // namespace

QM5RUnit::QM5RUnit(CCommandProcess& engine, LaserStatusPage& page) : engine_(engine), page_(page) {}

QM5RLaserSettings& QM5RUnit::Settings() { return engine_.Data().QM5RLaser; }

int32_t QM5RUnit::LightPathPosition() { return engine_.Data().LightPath.PositionStatus; }

int QM5RUnit::Random() { return engine_.Seams().Random(); }

void QM5RUnit::Refresh(int key) { engine_.RefreshLaserPage(key); }

// Returns 1 in every case, so a handler can end with it. An error code of 0 in the settings leaves
// the reply bytes as they were.
int QM5RUnit::Fail(int index, uint8_t* reply) {
    const uint16_t code = Settings().ErrorCodes[index].Code;
    if (code != 0) {
        Put16(reply, code);
    }
    return 1;
}

int QM5RUnit::Route(const uint8_t* packet) {
    // The destination decides before anything is copied: another unit's packet leaves this
    // unit's request untouched.
    if (packet == nullptr || Get16(packet + 4) != kQM5RAddress) {
        return -1;
    }
    std::memcpy(request_, packet, kLaserPageSize);
    std::memset(request_ + kLaserPageSize, 0, sizeof request_ - kLaserPageSize);
    arrivalMs_ = engine_.Seams().MonotonicMs();
    engine_.Data().IsRandomTimeQM5R = IsTimed(request_[10]) ? 1 : 0;

    const uint8_t command = request_[10];
    const uint8_t device = request_[11];
    // Handled ahead of the code check, which would refuse it: 0xFF masked with 0x3F is 0x3F, not a
    // listed code.
    if (command == 0xFF && device == 0xFF) {
        page_.Reset();
        return 0;
    }
    int index = -1;
    // One error is reported, that of the first failed check, so the order decides which code the
    // sender sees when several would fail.
    if (!IsValidCode(command & 0x3F)) {
        index = kErrCommandCode;
    } else if (!IsValidDevice(device)) {
        index = kErrDeviceCode;
    } else if (!IsInstalled(device)) {
        index = kErrDisconnected;
    } else if (IsRefused(command, device)) {
        index = kErrOutOfRange;
    }
    if (index >= 0) {
        QueueError(index);
        return 1;
    }
    const int decided = SimulateError();
    return decided >= 0 ? decided : Dispatch();
}

bool QM5RUnit::IsInstalled(uint8_t d) {
    const LaserInstallation& in = Settings().Installed;
    if (d == 0xA0) return in.OpticalPath == 1;
    if (d >= 0xA1 && d <= 0xA6) return in.Shutter[d - 0xA1] == 1;
    if (d == 0xA7) return in.Shutter[4] == 1 && in.Shutter[5] == 1;
    if (d >= 0xB0 && d <= 0xB7) return in.Aotf[d - 0xB0] == 1;
    return true;
}

bool QM5RUnit::IsRefused(uint8_t command, uint8_t d) {
    const QM5RLaserSettings& q = Settings();
    const uint8_t code = command & 0x3F;
    const bool shutters1to5 = d >= 0xA1 && d <= 0xA5;
    const bool shutters1to7 = d >= 0xA1 && d <= 0xA7;
    if (q.Controller == 2) {
        if (code == 0x13) return true;
        switch (q.DeviceType) {
        case 0: return shutters1to5;
        case 1: return code == 0x21 && shutters1to5;
        case 2: return shutters1to7;
        default: return false;
        }
    }
    if (q.Controller == 1) {
        // With controller 1 the interlock blocks only 0x21: for device 0xA6 it is refused with
        // device type 2 but passes with types 0 and 1.
        if (q.Interlock == 1 && code == 0x21) {
            if ((q.DeviceType == 0 || q.DeviceType == 1) && shutters1to5) return true;
            if (q.DeviceType == 2 && shutters1to7) return true;
        }
        bool timerRuns = false;
        for (const AotfTimer& t : q.Timer) {
            timerRuns = timerRuns || t.Running != 0;
        }
        if (code == 0x13 && d == 0x52 && (timerRuns || q.Tirf.Enable == 0)) return true;
        if (code == 0x26 && q.Tirf.VDInput == 1) return true;
    }
    return false;
}

int QM5RUnit::SimulateError() {
    const uint8_t code = request_[10] & 0x3F;
    const uint8_t device = request_[11];
    const CommandInfoRow* row = nullptr;
    for (const CommandInfoRow& r : Settings().CommandInfo) {
        if (r.Command == code && r.Unit == device) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) {
        return -1;
    }
    // 0 means never and 100 always; between them the draw decides.
    const int32_t probability = row->ErrorProbability;
    if (probability <= 0) {
        return -1;
    }
    if (probability < 100) {
        // Scales the draw to whole percent: 16384 gives 50, 100 gives 0. A result of 0 counts as
        // no error, so with a probability of 30 the results 1 to 30 inject one.
        const int x = static_cast<int>(static_cast<float>(Random()) / 32767.0f * 100.0f);
        if (x == 0 || x > probability) {
            return -1;
        }
    }
    if (row->ErrorCode >= 1 && row->ErrorCode <= 9) {
        const uint8_t payload[2] = {0x00, static_cast<uint8_t>(row->ErrorCode)};
        Queue(3, payload, 2);
        return 1;
    }
    if (row->ErrorCode != 0) {
        return -1;
    }
    // Code 0 lets the command run and be answered as usual, then shifts the stored value, so the
    // reply reports success while the state has drifted. Returning 0 or 1 from here keeps Route
    // from dispatching a second time.
    if (Dispatch() != 0) {
        return 1;
    }
    if (code == 0x21 || code == 0x22) {
        ApplyErrorValue(device, row->ErrorValue);
        Refresh(code << 8 | device);
    }
    return 0;
}

void QM5RUnit::ApplyErrorValue(uint8_t d, int32_t value) {
    QM5RLaserSettings& q = Settings();
    int32_t* field = nullptr;
    int32_t lower = 0, upper = 0;
    if (d == 0xA0) {
        field = &q.OpticalPath.PositionStatus;
        lower = 1;
        upper = 2;
    } else if (d >= 0xA1 && d <= 0xA6) {
        field = &q.Shutter[d - 0xA1].PositionStatus;
        upper = 1;
    } else if (d >= 0xB0 && d <= 0xB7) {
        field = &q.Aotf[d - 0xB0].PositionStatus;
        upper = 1000;
    } else {
        return;
    }
    // A value at or past a limit moves one step inwards, so the two-state fields flip: an optical
    // path at 1 goes to 2, and at 2 to 1.
    int32_t v = *field;
    if (v <= lower) {
        v = lower + 1;
    } else if (v >= upper) {
        v = upper - 1;
    } else {
        // Between the limits the draw picks the direction, and the result is held in range: 990
        // with a value of 20 becomes 970 or 1000.
        v = Random() < 0x3FFF ? v - value : v + value;
        v = v < lower ? lower : v > upper ? upper : v;
    }
    *field = v;
}

int QM5RUnit::Dispatch() {
    // The key keeps the top bits that Route masked off for its check, so a command with them set
    // needs a row of its own.
    const uint16_t key = static_cast<uint16_t>(request_[10] << 8 | request_[11]);
    QM5RHandler handler = nullptr;
    for (const QM5RRow& row : QM5RDispatchRows()) {
        if (row.key == key) {
            handler = row.handler;
            break;
        }
    }
    if (handler == nullptr) {
        QueueError(kErrNoHandler);
        return 1;
    }
    uint8_t payload[kPayloadSize] = {};
    std::memcpy(payload, request_ + kPayloadOffset, kLaserPageSize - kPayloadOffset);
    uint8_t reply[kPayloadSize] = {};
    uint16_t length = 2;
    const QM5RRequest request = {request_[10], request_[11], payload};
    const int result = handler(*this, request, reply, length);
    Queue(result != 0 ? 3 : 1, reply, length);
    return result != 0 ? 1 : 0;
}

void QM5RUnit::QueueError(int index) {
    uint8_t payload[2] = {};
    Fail(index, payload);
    Queue(3, payload, 2);
}

// The header and the response time come from request_, so this may only run while the request
// being answered is still there.
void QM5RUnit::Queue(int kind, const uint8_t* payload, uint16_t length) {
    ReplySlot* slot = replies_.FreeSlot();
    if (slot == nullptr) {
        return;  // all entries used: the reply is lost
    }
    const int payloadRoom = kLaserPageSize - kPayloadOffset;
    if (length > payloadRoom) {
        length = payloadRoom;
    }
    uint8_t* p = slot->packet;
    std::memset(p, 0, kPacketSize);
    PutReplyHeader(p, request_, Get16(request_ + 4), length, kind == 3);
    std::memcpy(p + kPayloadOffset, payload, length);

    uint64_t due = 0;  // untimed commands are answered at once
    if (engine_.Data().IsRandomTimeQM5R != 0) {
        // Error replies take a fixed 50 ms. The delay counts from the arrival of the request, not
        // from the end of the handler: arrival at 1000 with a delay of 200 is due at 1200.
        const int32_t delay = kind == 3 ? 50 : engine_.GetResponseTime(request_[10] & 0x3F, request_[11]);
        due = arrivalMs_ + static_cast<uint64_t>(delay > 0 ? delay : 0);
    }
    slot->dueMs = due;
    slot->requestCommand = request_[10];
    slot->requestNumber = 1;  // last: the entry counts as used only once complete
}

int QM5RUnit::ReadDue(uint8_t* packet, bool& anyUsed) {
    ReplySlot* slot = replies_.FirstDue(engine_.Seams().MonotonicMs(), anyUsed);
    if (slot == nullptr) {
        return 1;
    }
    std::memcpy(packet, slot->packet, kLaserPageSize);
    ReplyQueue::Clear(*slot);
    return 0;
}
