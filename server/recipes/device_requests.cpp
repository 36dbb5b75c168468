/*
 * Carries the recipe code's reads, sends and posts to one device. Reads go straight through the
 * device's interface with its lock cookie, while the Post functions only queue a message for the
 * device's window and return at once. Pause and LatestPage wait on and read the same device's stop
 * event and link.
 */
#include "server/recipes/device_requests.h"

#include <cstdio>
#include <cstring>

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/debug_log.h"

namespace qxs::recipe {

namespace {

// Owns one BSTR for the length of a call; copying is deleted because two owners would free the
// same string twice.
struct Bstr {
    explicit Bstr(const std::string& s) : b(kp::bstr::FromUtf8(s)) {}
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR b;
};

IKavroQxDevice* Itf(CKavroQxDevice& dev) { return static_cast<IKavroQxDevice*>(&dev); }

}  // namespace

HRESULT ReadText(CKavroQxDevice& dev, const std::string& command, const char* preset, std::string& reply)
{
    reply = preset ? preset : "";
    Bstr cookie(dev.m_strLockCookie), c(command);
    // The preset goes in through the same BSTR that brings the reply out, so whatever it holds
    // after the call is freed here, also on failure.
    BSTR out = kp::bstr::FromUtf8(reply);
    const HRESULT hr = Itf(dev)->GetStringData(cookie.b, c.b, &out);
    if (hr == S_OK && out) reply = kp::bstr::ToUtf8(out);
    SysFreeString(out);
    return hr;
}

HRESULT ReadLong(CKavroQxDevice& dev, const std::string& command, LONG& value)
{
    Bstr cookie(dev.m_strLockCookie), c(command);
    LONG v = value;
    const HRESULT hr = Itf(dev)->GetLongData(cookie.b, c.b, &v);
    // Only S_OK counts as an answer; another success code such as S_FALSE leaves the caller's
    // value alone too.
    if (hr == S_OK) value = v;
    return hr;
}

HRESULT Send(CKavroQxDevice& dev, const std::string& command) { return dev.SendStringDataWithCookie(command.c_str(), ""); }

void PostFireText(CKavroQxDevice& dev, const std::string& text) { PostStatusText(dev.m_hWnd, text); }

void PostWork(CKavroQxDevice& dev, WPARAM work) { PostMessageW(dev.m_hWnd, kDeferredWorkMessage, work, 0); }

void PostCommand(CKavroQxDevice& dev, const std::string& command)
{
    auto* copy = new std::string(command);
    // A posted copy belongs to the message; a failed post has no receiver, so the copy is freed
    // here.
    if (!PostMessageW(dev.m_hWnd, kDeferredWorkMessage, kDeferredSendCommand, reinterpret_cast<LPARAM>(copy))) delete copy;
}

bool Pause(CKavroQxDevice& dev, DWORD ms)
{
    if (!dev.StopEvent()) {
        Sleep(ms);
        return true;
    }
    // Only a full timeout gives true, so a failed wait also counts as a stop.
    return WaitForSingleObject(dev.StopEvent(), ms) == WAIT_TIMEOUT;
}

void LatestPage(CKavroQxDevice& dev, BYTE* page)
{
    if (dev.Link().StoredPage(page)) return;
    // The simulator's current page; the kept page stands still while a recipe runs, and stands in
    // when no page comes.
    std::memcpy(page, dev.CheckPage(), 64);
    BYTE fresh[64];
    if (dev.Link().LatestPage(fresh) && fresh[0] == 0x40) std::memcpy(page, fresh, 64);
}

}  // namespace qxs::recipe
