/*
 * Looks for the offset at which the focus hold settles at the Z where the search began. It starts
 * from the fit table's prediction, or from the current offset, and switches the hold on. Coarse
 * steps then bracket the starting Z, finer ones narrow the bracket, and single offsets finish it.
 * Settled measurements go into the fit table, so later searches can start closer. Modes 4, 5 and 6
 * end after the switch-on, the bracketing and the narrowing.
 */
#include "server/focus/focus_hold_search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "framework/errors/error_codes.h"
#include "server/device/device_calls.h"
#include "server/focus/focus_hold_device.h"
#include "server/focus/focus_hold_state.h"
#include "server/focus/focus_hold_fit_table.h"
#include "server/focus/focus_hold_status.h"
#include "server/device/device_calls.h"
#include "server/recipes/recipe_run.h"
#include "server/transport/usb_device_tables.h"

namespace qxs::focus {

namespace {

constexpr const char* kTag = "SearchLyra";

// Ties the moves and samples of one search to its table and start time. It keeps references to the
// device and hold, so it must not outlive them.
class Search {
public:
    Search(const FocusHoldDevice& dev, const FocusHoldState& hold, int table, uint64_t start)
        : dev_(dev), hold_(hold), table_(table), start_(start)
    {
    }

    HRESULT MoveOffset(int offset)
    {
        char command[40];
        std::snprintf(command, sizeof command, "21AF,%d,0,0", offset);
        return Send(dev_.requests, command);
    }

    // Moves to `offset` and waits for the hold; S_OK with `z` when it settled.
    HRESULT Measure(int offset, int& z)
    {
        HRESULT hr = MoveOffset(offset);
        if (hr != S_OK) return hr;
        dev_.waits.Pause(100);
        LONG value = 0, status = 0;
        WaitForFocusHold(dev_, hold_, 1000, &value, &status);
        z = int(value);
        // Only status 4 or 5 counts as settled; anything else ends the search as a timeout.
        if (status != 4 && status != 5) return Internal(QXS_ERROR_PORTTIMEOUT);
        // The budget is checked after the wait, so a point that settled too late is an error as
        // well, and the callers return before storing it.
        return BudgetLeft() ? S_OK : Internal(QXS_ERROR_PORTTIMEOUT);
    }

    bool BudgetLeft() const { return GetTickCount64() - start_ <= kSearchBudgetMs; }
    void Add(int offset, int z) { AddFocusHoldFitSample(table_, offset, z); }

private:
    const FocusHoldDevice& dev_;
    const FocusHoldState& hold_;
    int table_;
    uint64_t start_;
};

}  // namespace

// The start tick is on the GetTickCount64 scale. Errors return at once, without undoing moves or
// clearing the flags; RunFocusHoldSearch does both.
HRESULT SearchFocusHoldOffset(const FocusHoldDevice& dev, FocusHoldState& hold, int mode, uint64_t startTick)
{
    // The kept page: a search never runs during a recipe, so the status path keeps it current.
    BYTE page[64];
    if (!dev.kept.StoredPage(page)) std::memcpy(page, dev.kept.KeptPage(), 64);
    // The position sits in bits 2 to 4 of byte 6: 0x0C gives position 3, which uses table 2.
    const int position = (page[6] >> 2) & 7;
    // No table for a nosepiece position outside 1 to 6: nothing to search with.
    if (position < 1 || position > kFitTables) return Internal(QXS_ERROR_INVALIDCMD);
    const int t = position - 1;
    Search search(dev, hold, t, startTick);

    // This Z is the target that every later measurement is compared with.
    const int z0 = ReadZPosition(dev.requests);
    LogDevice(dev.slot, kTag, "--Search LYRA Start Z:%d", z0);
    int h = PredictFocusHoldOffset(t, z0);
    std::string limits;
    HRESULT hr = ReadText(dev.requests, "1EAB", "0,400000", limits);
    if (hr != S_OK) return hr;
    const size_t comma = limits.find(',');
    const int upper = comma == std::string::npos ? 400000 : ParseNumber(limits.c_str() + comma + 1);
    // From here on the search's own moves must pass the guard that holds others back.
    hold.searchFlags[1] = 1;
    int step = 500;
    // Without a prediction the search begins at the controller's present offset and takes steps of
    // 1000 instead of 500.
    if (h < 0) {
        char select[32];
        std::snprintf(select, sizeof select, "21A0,%d,0,0", t + 1);
        if ((hr = Send(dev.requests, select)) != S_OK) return hr;
        dev.waits.Pause(50);
        // Waits until bit 0x80 clears, for up to 100 rounds of 50 ms. Running out of rounds is not
        // an error, and the search goes on.
        for (int i = 0; i < 100; ++i) {
            LONG v = 0;
            if (ReadLong(dev.requests, "STL:17", v) == S_OK && !(v & 0x80)) break;
            if (!dev.waits.Pause(50)) break;
        }
        h = GetFocusHoldOffsetPosition(dev);
        step = 1000;
    }
    if ((hr = search.MoveOffset(h)) != S_OK) return hr;
    dev.waits.Pause(100);
    if ((hr = Send(dev.requests, "21B0,1,0,0")) != S_OK) return hr;
    LONG zl = 0, sl = 0;
    WaitForFocusHold(dev, hold, 1000, &zl, &sl);
    // Mode 4 returns success whatever status the wait gave, and stores no sample.
    if (mode == 4) return S_OK;
    if (sl != 4 && sl != 5) return Internal(QXS_ERROR_PORTTIMEOUT);
    int z = int(zl);
    search.Add(h, z);

    int lo = h, hi = h;
    // The search takes Z to rise with the offset, so a Z below the target means stepping up. lo
    // stays at the first offset, and the bracket spans the whole climb.
    if (z < z0) {
        lo = h;
        for (;;) {
            const int c = h + step;
            if (c > kSearchTopOffset) {
                hi = h;
                break;
            }
            if ((hr = search.Measure(c, z)) != S_OK) return hr;
            const int back = GetFocusHoldOffsetPosition(dev);
            // A different offset read back ends the climb; the sample is stored under the offset
            // really reached.
            if (back != c) {
                search.Add(back, z);
                hi = back;
                break;
            }
            search.Add(c, z);
            h = c;
            // Ends at the first offset that reaches the target, or when Z passes the upper limit
            // read from the controller.
            if (z > upper || z >= z0) {
                hi = c;
                break;
            }
        }
    } else if (z > z0) {
        hi = h;
        lo = h;
        // Steps down only while the next offset is not negative. hi stays at the first offset.
        while (h - step >= 0) {
            h -= step;
            if ((hr = search.Measure(h, z)) != S_OK) return hr;
            const int back = GetFocusHoldOffsetPosition(dev);
            if (back != h) {
                search.Add(back, z);
                lo = h;
                break;
            }
            search.Add(h, z);
            lo = h;
            if (z < 0 || z <= z0) break;
        }
    }
    if (mode == 5) return S_OK;

    // Each round walks the bracket in tenths. With lo 2000 and hi 3000 the step is 100; if Z first
    // reaches the target at 2500, the bracket becomes 2400 to 2500 and the next step is 10.
    while (std::abs(hi - lo) > 5) {
        const int fine = std::max(std::abs(hi - lo) / 10, 1);
        int f = lo;
        while (f < hi) {
            if ((hr = search.Measure(f, z)) != S_OK) return hr;
            search.Add(f, z);
            if (z < z0) {
                lo = f;
                f += fine;
            } else {
                hi = f;
                break;
            }
        }
    }
    if (mode == 6) return S_OK;

    // Includes hi, so equal bounds still get one measurement. Stopping at the first Z at or above
    // the target leaves the controller on that offset.
    for (int f = lo; f <= hi; ++f) {
        if ((hr = search.Measure(f, z)) != S_OK) return hr;
        search.Add(f, z);
        if (z >= z0) break;
    }
    LogDevice(dev.slot, kTag, "--Search LYRA End time:%u", unsigned(GetTickCount64() - startTick));
    return S_OK;
}

}  // namespace qxs::focus
