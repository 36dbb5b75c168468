// The status path: the status thread waits for the driver's or the simulator's signals (or polls
// the driver) and posts 1125 to the device window; on the window's thread the page is read,
// compared with the last one and published as "STATUS UPDATE".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/kernel/kernel.h"
#include "server/device/device_calls.h"
#include "server/device/kavro_qx_device.h"
#include "server/device/status_texts.h"
#include "server/log/close_flag.h"
#include "server/log/debug_log.h"

namespace qxs {

namespace {

// The access right that a wait on an event handle needs.
constexpr DWORD kSynchronize = 0x00100000u;

}  // namespace

// Body of the status thread. With source -1 it sleeps on named events; with other sources it polls
// the link. Either way it leaves the comparing and publishing of a page to the window's thread and
// just posts messages there. The stop event ends both loops.
DWORD CKavroQxDevice::ThreadFunc(void* parameter)
{
    auto* self = static_cast<CKavroQxDevice*>(parameter);
    const HWND window = self->m_hWnd;
    const HANDLE stop = self->m_hStopEvent;
    const int slot = self->m_nSlot;

    if (self->m_nStatusSource == -1) {
        const int id = self->m_nDriverDeviceId;
        const std::string names[3] = {DriverEventName("CONNECTED", id), DriverEventName("DISCONNECTED", id),
                                      self->m_Link.PageSignalName(id)};
        HANDLE set[4];
        int kinds[4];
        DWORD count = 0;
        for (int k = 0; k < 3; ++k) {
            // A signal that cannot be opened is left out, so a place in `set` no longer tells the
            // kind. With DISCONNECTED missing, `kinds` holds 0, 2, 3.
            HANDLE h = OpenEventA(kSynchronize, FALSE, names[k].c_str());
            if (!h) continue;
            set[count] = h;
            kinds[count++] = k;
        }
        // The stop event comes last, and a wait reports the lowest signalled place. The short wait
        // at the top of the loop therefore lets a stop through even while other signals keep
        // coming.
        set[count] = stop;
        kinds[count++] = 3;
        for (;;) {
            // The pause between two waits ends on the stop event as well.
            if (WaitForSingleObject(stop, 1) != WAIT_TIMEOUT) break;
            const DWORD r = WaitForMultipleObjects(count, set, FALSE, INFINITE);
            if (r >= count) continue;
            const int kind = kinds[r];
            if (kind == 3) break;
            if (!::IsWindow(window)) continue;
            if (kind == 0) PostMessageW(window, kConnectedMessage, 0, 0);
            else if (kind == 1) PostMessageW(window, kDisconnectedMessage, 0, 0);
            else if (self->m_Link.TakeSignalledPage())
                PostMessageW(window, kStatusChangedMessage, 0, 0);
        }
        // The last handle is the device's own stop event, so the loop ends before it and closes
        // just those opened here.
        for (DWORD i = 0; i + 1 < count; ++i) CloseHandle(set[i]);
    } else {
        while (!Closing()) {
            // This wait also sets the pace of the polling: about one millisecond between two
            // polls.
            if (WaitForSingleObject(stop, 1) != WAIT_TIMEOUT) break;
            const DeviceLink::PagePoll r = self->m_Link.PollPage();
            if (r == DeviceLink::PagePoll::NewPage) {
                if (::IsWindow(window)) {
                    BYTE page[64];
                    self->m_Link.StoredPage(page);
                    // The page takers are called here on the status thread, before the window's
                    // thread hears of the page.
                    self->Each(self->m_Roles.pages, &StatusPageTaker::OnStoredPage, page);
                    PostMessageW(window, kStatusChangedMessage, 0, 0);
                }
            } else if (r != DeviceLink::PagePoll::NoChange) {
                // Decided before the pause: without a window, or with source 0, the thread ends
                // after it. Otherwise it polls again.
                const bool end = !::IsWindow(window) || self->m_nStatusSource == 0;
                bool stopped = false;
                // Up to 30 waits of 100 ms, about three seconds, cut short by the stop event, by a
                // close or when no port is open.
                for (int step = 0; step < 30 && !Closing(); ++step) {
                    if (!DeviceLink::AnyPortOpen() || WaitForSingleObject(stop, 100) != WAIT_TIMEOUT) {
                        stopped = true;
                        break;
                    }
                }
                if (stopped || end) break;
            }
        }
    }
    WriteDebugLog("ThreadFunc", "DEBUG:Qx Mic Status Event Thread end", 0, slot);
    return 0;
}

LRESULT CKavroQxDevice::OnChangeFire(WPARAM, LPARAM)
{
    // The last of several queued 1125 does the work.
    MSG queued;
    // The message is looked at but left in the queue. Of three queued messages, the first two
    // calls find a successor and return, and the third reads the page.
    if (kp::user::ServingPeekMessage<13>(&queued, m_hWnd, kStatusChangedMessage, kStatusChangedMessage, PM_NOREMOVE)) return 0;
    WriteDebugLog("OnChangeFire", "_GetStatus Call <1>", 0, m_nSlot);
    _GetStatus();
    static const int busyBytes[] = {6, 7, 8, 9, 10, 11, 14};
    // Bit 7 in one of these bytes of the kept page calls for a second read after a pause. The loop
    // leaves at the first such byte, so one message causes at most two reads, and a pause that a
    // close cuts short causes no second one.
    for (int b : busyBytes) {
        if (m_StatusPage[b] & 0x80) {
            if (!PauseUntilClose(*this, *this, 30)) break;
            WriteDebugLog("OnChangeFire", "_GetStatus Call <2>", 0, m_nSlot);
            _GetStatus();
            break;
        }
    }
    return 0;
}

bool CKavroQxDevice::ReadPage(BYTE* page)
{
    // Failed reads are counted too.
    ++m_nStatusReads;
    // The first byte is tested after the read has succeeded; a page that does not begin with 0x40
    // is refused.
    return m_Link.StatusPathPage(page) && page[0] == 0x40;
}

// Reads into the check page, then decides in steps whether it becomes the kept page. The check
// page is overwritten even when the new page is later taken by a feature, equal to the old one or
// held back.
void CKavroQxDevice::_GetStatus()
{
    BYTE* page = m_CheckPage;
    if (!ReadPage(page)) return;
    // A change mark lives for one page: the cache hears it also of a page that is not kept (a
    // recipe's, or one read in overlapped mode).
    DropMarkedSettings(page);
    PageBytes keep;
    // A feature that takes the page names the bytes to keep. Those alone go into the kept page,
    // and no status text is fired.
    if (First(m_Roles.pages, &StatusPageTaker::TakeStatusPage, page, &keep)) {
        for (size_t i = 0; i < 64; ++i)
            if (keep.Has(i)) m_StatusPage[i] = page[i];
        return;
    }
    if (std::memcmp(page, m_StatusPage, 64) == 0) return;
    WriteDebugLogHex("_GetStatusEvent", page, 1, 64, m_nSlot);
    // Returning before the copy leaves the kept page old, so the same page still counts as a
    // change once this mode has ended.
    if (m_lOverlapped == 1) return;
    // This comes before the copy, so m_StatusPage still holds the previous page while the features
    // look at the new one.
    Each(Features(), &DeviceFeature::OnStatusPage, page);
    std::memcpy(m_StatusPage, page, 64);
    FireText(StatusUpdateText(m_Link.StatusTime(), m_StatusPage));
}

// Deferred work (message 1128) runs on the window's thread; a text it carries is freed here.
LRESULT CKavroQxDevice::OnDeferredWorkMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // A feature's step may go on with the device after it fired a text.
    const auto alive = HoldWhileFiring();
    const auto work = DeferredWork(wParam);
    // lParam is a pointer just for the kinds of work that carry a text; for a feature's step it is
    // a packed number and must not be freed.
    std::unique_ptr<std::string> owned(CarriesText(work) ? reinterpret_cast<std::string*>(lParam) : nullptr);
    switch (work) {
    case DeferredWork::FireText:
        if (owned) FireText(*owned);
        break;
    case DeferredWork::SendCommand:
        // A close cuts the pause short but keeps the command: it may restore a recipe line.
        PauseUntilClose(*this, *this, 10);
        if (owned) SendString(CComBSTR(owned->c_str()), CComBSTR(""));
        break;
    case DeferredWork::FeatureStep: {
        // The high part is the feature's index and the low 16 bits its step: 0x00020005 runs step
        // 5 of feature 2.
        const auto index = size_t(lParam >> 16);
        if (index < m_Services.features.size()) m_Services.features[index]->DoDeferredWork(int(lParam & 0xFFFF));
        break;
    }
    }
    return 0;
}

// Builds the first page from single queries, then settles what the controller has from further
// reads, and finally keeps and publishes the page.
void CKavroQxDevice::_GetStatusEvent()
{
    // The order matters where codes share a byte: "29A8" before "1CA8", "29AF" before "29B0" and
    // "19B5" before "29B5", because the second of each pair ORs into what the first assigned.
    static const char* const codes[] = {"29A0", "29A1", "29A2", "29A3", "29A4", "29A5", "29A6", "29A7", "29A8",
                                        "1CA8", "29A9", "29AB", "29AC", "29AD", "29AE", "29AF", "29B0", "29B1",
                                        "29B2", "29B3", "29B4", "19B5", "29B5", "29B6", "29B9", "29BA"};
    // Byte 0 stays zero, since no packed code writes it. ChangesMarked tells this built page from
    // a controller's page by that byte.
    BYTE image[64] = {};
    for (const char* code : codes) QueryStatusCode(code, image);

    auto version = [&](const char* command, std::string& text) {
        CComBSTR reply("V1.00");
        const bool ok = SUCCEEDED(GetString(CComBSTR(command), &reply));
        text = kp::bstr::ToUtf8(reply);
        return ok;
    };
    std::string v0811, v0801;
    const bool ok0811 = version("0811", v0811);
    const bool ok0801 = version("0801", v0801);
    // The versions are compared as text: "V4.99" sorts before "V5.00" and "V5.02" after it. Both
    // reads must succeed and both versions must reach the limit.
    m_Controller.firmwareV500 = ok0811 && ok0801 && v0811 >= "V5.00" && v0801 >= "V5.00" ? 1 : 0;
    m_Controller.firmwareV510 = ok0811 && v0801 >= "V5.10" ? 1 : 0;
    int unitType = 0;
    if (m_Controller.firmwareV500) {
        QueryStatusCode("1CB0,1", image);
        // Bits 2 and 3 tell whether there is a unit, and bits 0 and 1 plus one give its type. A
        // second field of 5 packs to 9, which gives 2 here and then type 2.
        unitType = (image[17] >> 2) & 3;
        if (unitType != 0) {
            unitType = (image[17] & 3) + 1;
            QueryStatusCode("29BB", image);
            QueryStatusCode("1BB0,1", image);
        }
    }
    m_Controller.focusHoldUnitType = unitType;
    // The features get the image while m_StatusPage still holds its earlier content.
    Each(m_Roles.lifecycle, &PortLifecycle::OnFirstStatusPage, image);
    LONG type = -1;
    if (SUCCEEDED(get_ControllerType(&type)) && (type == 5 || type == 6)) {
        LONG piezo = 0;
        if (SUCCEEDED(GetLong(CComBSTR("19AC"), &piezo))) m_Controller.piezoMounted = piezo == 1 ? 1 : 0;
    }
    WriteDebugLogHex("_GetStatusEvent", image, 1, 64, m_nSlot);
    std::memcpy(m_StatusPage, image, 64);
    FireText(StatusUpdateText(GetTickCount(), m_StatusPage));
}

}  // namespace qxs
