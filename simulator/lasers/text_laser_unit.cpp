/*
 * Answers text commands against the shared text-laser settings. Route cuts the line into a
 * four-character command and its arguments, turns away what the unit cannot take, and lets Run
 * change or read the settings. A reply starts with o for done, a for an answer or n for a refusal,
 * followed by the last three characters of the command and, after n, a digit. Queue adds CR LF and
 * a due time, and ReadDue hands the reply out; until then a further command is refused.
 */
#include "simulator/lasers/text_laser_unit.h"

#include <cstdio>
#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/engine/random_delay.h"
#include "simulator/settings/laser_settings.h"

namespace {

constexpr char kCR = '\r';

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The ini rows' commands plus "cTSD", which sets the three shutters of a multi-shutter unit at
// once; it has no response-time row of its own.
bool IsUnitCommand(std::string_view command) {
    for (const char* name : kTextCommandNames) {
        if (command == name) {
            return true;
        }
    }
    return command == "cTSD";
}

}  // namespace

TextLaserUnit::TextLaserUnit(CCommandProcess& engine) : engine_(engine) {}

bool TextLaserUnit::IsTextLine(const uint8_t* packet) {
    if (packet == nullptr || packet[62] != 0 || packet[63] != 0) {
        return false;
    }
    // Scans back from byte 61 over the zero padding; a packet of zeros only has no last byte and
    // is no line.
    for (int i = 61; i >= 0; --i) {
        if (packet[i] != 0) {
            return packet[i] == kCR;
        }
    }
    return false;
}

const TextCommandInfo* TextLaserUnit::FindRow(std::string_view command, bool wholeName) const {
    for (const TextCommandInfo& row : engine_.Data().TextLaser.CommandInfo) {
        // The name may fill its array without a terminating zero, hence strnlen. With `wholeName`
        // false, a row name longer than four characters still matches on its first four.
        const std::string_view name(row.Name, strnlen(row.Name, sizeof row.Name));
        if (wholeName ? name == command : name.substr(0, 4) == command) {
            return &row;
        }
    }
    return nullptr;
}

int TextLaserUnit::Route(const uint8_t* packet) {
    if (!IsTextLine(packet)) {
        return -1;
    }
    const char* text = reinterpret_cast<const char*>(packet);
    int end = 61;
    // Stops at the CR that IsTextLine has found: cTSO2 and CR give the command cTSO and the
    // arguments 2 and CR.
    while (packet[end] == 0) {
        --end;
    }
    const std::string_view line(text, static_cast<size_t>(end) + 1);  // up to and with the CR
    const std::string_view command = line.substr(0, 4);
    if (!IsUnitCommand(command)) {
        // The line's own letters come back with the digit: xABC5 is answered with nABC1.
        QueueError(line, 1);
        return 1;
    }
    bool anyUsed = false;
    replies_.FirstDue(0, anyUsed);  // only whether any entry is used
    if (anyUsed) {
        QueueError(line, 4);  // the previous reply has not been collected
        return 1;
    }
    const TextLaserSettings& t = engine_.Data().TextLaser;
    if (t.Connection == 0) {
        QueueError(line, 7);
        return 1;
    }
    if (const TextCommandInfo* row = FindRow(command, false); row != nullptr) {
        // 0 means never and 100 always; between them the draw decides.
        const int32_t probability = row->ErrorProbability;
        bool inject = probability >= 100;
        if (probability > 0 && probability < 100) {
            // Whole percent: a draw of 16384 gives 50. A result of 0 also injects, so a
            // probability of 1 hits on the results 0 and 1.
            const int x = static_cast<int>(static_cast<float>(engine_.Seams().Random()) / 32767.0f * 100.0f);
            inject = x <= probability;
        }
        if (inject && row->ErrorCode >= 1 && row->ErrorCode <= 9) {
            QueueError(line, row->ErrorCode);
            return 1;
        }
    }
    char reply[64] = {};
    int length = 0;
    Run(command, line.substr(4), reply, length);
    Queue(command, reply, length);
    return 1;
}

int TextLaserUnit::Run(std::string_view command, std::string_view args, char* reply, int& length) {
    TextLaserSettings& t = engine_.Data().TextLaser;
    // The replies print this with %.3s because a string_view has no terminating zero; the
    // precision stops the print at the command's end.
    const std::string_view letters = command.substr(1);
    auto refuse = [&](int digit) {
        length = std::snprintf(reply, 64, "n%.3s%d", letters.data(), digit);
        return 1;
    };
    auto done = [&](int refresh) {
        length = std::snprintf(reply, 64, "o%.3s", letters.data());
        engine_.RefreshLaserSetting(refresh);
        return 0;
    };
    auto answer = [&](const char* value) {
        length = std::snprintf(reply, 64, "a%.3s%s", letters.data(), value);
        return 0;
    };
    auto number = [&](int32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        return answer(text);
    };
    const bool bare = args.size() == 1 && args[0] == kCR;
    const bool oneDigit13 = args.size() == 2 && args[0] >= '1' && args[0] <= '3' && args[1] == kCR;

    if (command == "cTSO") {
        if (!oneDigit13) return refuse(2);
        if (t.EyeShutter == 1) return refuse(7);
        const int n = args[0] - '1';
        for (int i = 0; i < 3; ++i) {
            t.Shutter[i] = i == n ? 1 : 0;
        }
        return done(1);
    }
    if (command == "cTSD") {
        if (args.size() != 2 || args[0] < '0' || args[0] > '7' || args[1] != kCR) return refuse(2);
        // One bit per shutter, lowest first: 5 opens shutters 1 and 3. In mode 0 a mask of 3 is
        // refused because 3 & 2 is not 0, while 4 & 3 is 0 and passes.
        const int mask = args[0] - '0';
        // A single-shutter unit keeps at most one shutter open.
        if (t.Mode == 0 && (mask & (mask - 1)) != 0) return refuse(2);
        if (mask != 0 && t.EyeShutter == 1) return refuse(7);
        for (int i = 0; i < 3; ++i) {
            t.Shutter[i] = (mask >> i) & 1;
        }
        return done(1);
    }
    if (command == "cTSC") {
        if (!bare) return refuse(2);
        t.Shutter[0] = t.Shutter[1] = t.Shutter[2] = 0;
        return done(2);
    }
    if (command == "cTTS") {
        // Three characters are needed to read the digit and the colon; a lone CR after the colon
        // passes here and is refused below for having no digits.
        if (args.size() < 3 || args[0] < '1' || args[0] > '3' || args[1] != ':') return refuse(2);
        int32_t value = 0;
        int digits = 0;
        // At most five digits are read, which keeps the value under 100000 and far from overflow.
        // cTTS2:250 stores 250 in Opentime[1]; 1001 is refused by the check below.
        for (size_t i = 2; i < args.size() && digits < 5 && args[i] != kCR; ++i, ++digits) {
            if (!Digit(args[i])) return refuse(2);
            value = value * 10 + (args[i] - '0');
        }
        if (digits == 0 || value > 1000) return refuse(2);
        t.Opentime[args[0] - '1'] = value;
        return done(3);
    }
    if (command == "cTSW") {
        if (args.size() != 2 || (args[0] != '0' && args[0] != '1') || args[1] != kCR) return refuse(2);
        t.Switch = args[0] - '0';
        return done(4);
    }
    if (command == "rTTS") {
        if (!oneDigit13) return refuse(2);
        return number(t.Opentime[args[0] - '1']);
    }
    // From here on the commands only read and take no arguments. The last return serves any
    // command not named above, so a name added to kTextCommandNames needs its own branch or it is
    // answered as if it were rTSD.
    if (!bare) return refuse(2);
    // Reports the first open shutter only: with 2 and 3 open the answer is aTSR2, while rTSD gives
    // the whole mask as aTSD6.
    if (command == "rTSR") {
        // Both kinds answer: the server asks it to see that a unit is there.
        return number(t.Shutter[0] == 1 ? 1 : t.Shutter[1] == 1 ? 2 : t.Shutter[2] == 1 ? 3 : 0);
    }
    if (command == "rTES") return number(t.EyeShutter);
    if (command == "rTSW") return number(t.Switch);
    if (command == "rVER") return answer(std::string(t.Version, strnlen(t.Version, sizeof t.Version)).c_str());
    if (command == "rTEX") return number(t.Mode);
    if (command == "rPNM") {
        return answer(std::string(t.ProgramName, strnlen(t.ProgramName, sizeof t.ProgramName)).c_str());
    }
    // rTSD
    return number((t.Shutter[0] == 1 ? 1 : 0) | (t.Shutter[1] == 1 ? 2 : 0) | (t.Shutter[2] == 1 ? 4 : 0));
}

void TextLaserUnit::QueueError(std::string_view line, int digit) {
    char reply[8] = {'n'};
    int length = 1;
    for (size_t i = 1; i < 4 && i < line.size() && line[i] != '\0'; ++i) {
        reply[length++] = line[i];
    }
    reply[length++] = static_cast<char>('0' + digit);
    Queue({}, reply, length);
}

void TextLaserUnit::Queue(std::string_view command, const char* text, int length) {
    ReplySlot* slot = replies_.FreeSlot();
    if (slot == nullptr) {
        return;  // all entries used: the reply is lost
    }
    std::memset(slot->packet, 0, kPacketSize);
    std::memcpy(slot->packet, text, static_cast<size_t>(length));
    slot->packet[length] = '\r';
    slot->packet[length + 1] = '\n';

    int64_t delay = 0;
    if (engine_.Data().IsRandomTime != 0) {
        // A refusal from QueueError comes without a command and takes 50 ms, as does a command
        // without a row or with its limits reversed. A refusal from Run keeps its command and so
        // takes its row's times.
        const TextCommandInfo* row = command.empty() ? nullptr : FindRow(command, true);
        if (row == nullptr || row->MaxResponseTime < row->MinResponseTime) {
            delay = 50;
        } else {
            delay = RandomDelayMs(row->MinResponseTime, row->MaxResponseTime, engine_.Seams().Random());
        }
    }
    slot->dueMs = delay > 0 ? engine_.Seams().MonotonicMs() + static_cast<uint64_t>(delay) : 0;
    slot->requestNumber = 1;  // last: the entry counts as used only once complete
}

int TextLaserUnit::ReadDue(uint8_t* packet, bool& anyUsed) {
    ReplySlot* slot = replies_.FirstDue(engine_.Seams().MonotonicMs(), anyUsed);
    if (slot == nullptr) {
        return 1;
    }
    std::memcpy(packet, slot->packet, kPacketSize);
    ReplyQueue::Clear(*slot);
    return 0;
}
