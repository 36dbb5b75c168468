// Recipe progress from the server's status texts, on the thread that created the root: the run
// flags, the line pointers and the packed status number (run, point, Z step, channel, state),
// and in a multi-point recipe that refocuses at every point, the Z table kept in step with the
// positions the focus hold found.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/accessory_framework/accessory_clock.h"
#include "client/presets/presets.h"
#include "platform/base/bstr.h"
#include "platform/text/c_numbers.h"

using namespace presets;

namespace {

constexpr char kChanged[] = "DEVICE VALUE: RECIPE CHANGED";
constexpr char kResetStart[] = "DEVICE VALUE: RECIPE RESET START";
constexpr char kAbortStart[] = "DEVICE VALUE: RECIPE ABORT START";
constexpr char kFreshZ[] = "RECIPE FRESH ZDRIVE POSITION";

// "DEVICE VALUE: RECIPE RESET START %04d %04d %d": its numbers sit at fixed places, so a shorter
// text (any client may broadcast one) holds no reset.
constexpr size_t kResetStartLength = 42;

// A decimal number; 0 when the text does not start with one.
LONG ProgressNumber(const std::string& text)
{
    return LONG(kp::text::ReadCLong(text, 10));
}

// The numbers behind "RECIPE CHANGED": trimmed, split at single spaces, at most eight.
std::vector<LONG> ChangedNumbers(const std::string& tail)
{
    size_t begin = 0;
    size_t end = tail.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(tail[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(tail[end - 1]))) --end;
    std::vector<LONG> q(8, 0);
    if (begin == end) return q;
    size_t at = begin;
    for (size_t i = 0; i < q.size(); ++i) {
        const size_t space = tail.find(' ', at);
        const size_t stop = space == std::string::npos || space > end ? end : space;
        q[i] = ProgressNumber(tail.substr(at, stop - at));
        if (stop == end) break;
        at = stop + 1;
    }
    return q;
}

std::string UpperMarker(std::string text)
{
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The number in the last four characters of a marker.
LONG MarkerNumber(const std::string& marker)
{
    return ProgressNumber(marker.size() > 4 ? marker.substr(marker.size() - 4) : marker);
}

// Lyra refocuses at every point: the only recipe whose Z table follows the focus hold.
bool RefocusesAtEachPoint(const RecipeState& r)
{
    return r.MultiPoint == 1 && r.ZUsed == 1 && r.LyraOn == 1 && r.ZDriveMode == RecalibrateZ;
}

}  // namespace

HRESULT CPresets::_OnStatusChanged(BSTR strStatus)
{
    const std::string status = kp::bstr::ToUtf8(strStatus);
    RecipeState& r = m_recipe;

    if (const size_t at = status.find(kChanged); at != std::string::npos) {
        const std::vector<LONG> q = ChangedNumbers(status.substr(at + sizeof kChanged - 1));
        r.RemainRepeatCount = q[1];
        r.LinePointer = q[2];
        r.ZLinePointer = q[3];
        r.PiezoLinePointer = q[4];
        r.OffsetLinePointer = q[5];
        r.XLinePointer = q[6];
        r.YLinePointer = q[7];
        if (q[0] == 1) {
            if (r.IsResumeEnabled != StatusTrue) {
                kavroqx::AccessorySleep(1);
                SetResumeEnabledFlag(StatusTrue, true);
                kavroqx::AccessorySleep(1);
            }
            if (r.IsRunRecipe != StatusTrue) SetRunRecipeFlag(StatusTrue, true);
        } else if (q[0] == 0) {
            SetResumeEnabledFlag(StatusFalse, false);
            if (r.IsRunRecipe != StatusFalse) SetRunRecipeFlag(StatusFalse, true);
            return S_OK;
        }

        // The status number's digits, read as the unsigned number it was stored from.
        const uint32_t previous = uint32_t(r.Status.load());
        LONG point = LONG(previous % 10000000 / 10000);
        LONG zStep = LONG(previous % 10000 / 100);
        LONG channel = LONG(previous % 100 / 10);

        LONG foundZ = -1;
        LONG foundChannel = -1;
        LONG done = 0;
        {
            std::lock_guard guard(r.lock);
            done = r.Sheets[0].RepeatCount - q[1];
            if (r.MultiPoint == 1 && point != done) r.LastParsedLine = 0;
            const LONG sheet = r.CurrentSheet;
            LONG trigger = 0;
            if (sheet >= 1 && sheet <= kSheetCount) {
                auto& markers = r.LineMarkers[size_t(sheet - 1)];
                const LONG from = r.LastParsedLine;
                const char* wanted = q[0] == 1 ? "TRIGGEROUT/IN" : q[0] == 2 ? "TRIGGEROUT" : nullptr;
                for (LONG i = from < 0 ? 0 : from + 1; wanted && i < kLinesPerSheet; ++i) {
                    markers[size_t(i)] = UpperMarker(markers[size_t(i)]);
                    if (markers[size_t(i)].find(wanted) != std::string::npos) {
                        trigger = i;
                        break;
                    }
                }
                for (LONG i = trigger; i >= from && i >= 0; --i) {
                    std::string& marker = markers[size_t(i)];
                    marker = UpperMarker(marker);
                    if (marker.find("START:CHANNEL") != std::string::npos) foundChannel = MarkerNumber(marker);
                    else if (marker.find("START:ZSERIES") != std::string::npos) foundZ = MarkerNumber(marker);
                }
            }
            r.LastParsedLine = trigger;
        }

        if (q[0] == 1) {
            if (r.MultiPoint == 1 && point != done) {
                point = done;
                zStep = 0;
                channel = 0;
            }
            if (foundZ >= 0) zStep = foundZ;
            else if (r.MultiChannel == 1 && r.ChannelZOrder == 1) zStep = 0;
            if (foundChannel >= 0) channel = foundChannel;
            else if (r.ChannelZOrder == 0) channel = 0;
        }
        // "RunCount x 10000000" passes 32 bits from the 215th run: computed wide, stored as its
        // low 32 bits.
        const int64_t packed = int64_t(r.RunCount.load()) * 10000000 + int64_t(point) * 10000 + int64_t(zStep) * 100 +
                               int64_t(channel) * 10 + q[0];
        SetRecipeStatus(LONG(uint32_t(uint64_t(packed))), true);
        return S_OK;
    }

    if (const size_t at = status.find(kResetStart); at != std::string::npos) {
        const std::string text = status.substr(at);
        if (text.size() < kResetStartLength || !RefocusesAtEachPoint(r)) return S_OK;
        const LONG redone = ProgressNumber(text.substr(33, 4));
        const LONG line = ProgressNumber(text.substr(38, 4));
        if (line != r.RelativeZLine || text.back() != '5') return S_OK;
        std::lock_guard guard(r.lock);
        const LONG entry = r.Sheets[0].RepeatCount - redone - 1;
        if (entry >= 0 && entry < kTableEntries)
            r.Tables[size_t(TableId::Z)].Entries[size_t(entry)].Value = r.FreshZPosition;
        return S_OK;
    }

    if (status.find(kAbortStart) != std::string::npos) {
        if (!RefocusesAtEachPoint(r)) return S_OK;
        PositionTable table;
        {
            std::lock_guard guard(r.lock);
            table = r.Tables[size_t(TableId::Z)];
        }
        const RecipeLink link = RecipeDevice();
        if (!link) return S_OK;
        const LONG count = table.Count < kTableEntries ? table.Count : kTableEntries;
        for (LONG i = 1; i <= count; ++i) {
            const PositionEntry& e = table.Entries[size_t(i - 1)];
            link.Send(Format("04ED,%d,%d,%d,%d,%d", int(TableCode(int(TableId::Z))), int(i), int(e.Value),
                             int(e.Param1), int(e.Param2)));
        }
        return S_OK;
    }

    if (status.find(kFreshZ) != std::string::npos) {
        r.FreshZPosition = ProgressNumber(status.size() > 7 ? status.substr(status.size() - 7) : status);
        return S_OK;
    }
    return S_OK;
}
