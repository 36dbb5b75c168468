#include "client/root/posted_status_texts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/debug.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/kernel/thread.h"
#include "platform/user/messages.h"

namespace {

struct WindowTexts {
    std::deque<BSTR> texts;       // oldest first
    std::deque<LPARAM> messages;  // posted and not yet taken, in the order posted; never more than texts
    uint64_t dropped = 0;         // since it last caught up
};

// By window (immortal: the exit's leak check finds what is left through it).
struct PostedTexts {
    std::mutex mutex;
    std::map<HWND, WindowTexts> byWindow;
};
PostedTexts& Posted()
{
    static auto* posted = new PostedTexts;
    return *posted;
}

// A text whose message could not be posted, taken back (null: the window's end freed it).
BSTR Unpost(HWND window, BSTR text)
{
    std::lock_guard lock(Posted().mutex);
    auto found = Posted().byWindow.find(window);
    if (found == Posted().byWindow.end()) return nullptr;
    WindowTexts& w = found->second;
    const auto message = std::find(w.messages.rbegin(), w.messages.rend(), reinterpret_cast<LPARAM>(text));
    if (message != w.messages.rend()) w.messages.erase(std::next(message).base());
    const auto at = std::find(w.texts.rbegin(), w.texts.rend(), text);
    if (at == w.texts.rend()) return nullptr;
    w.texts.erase(std::next(at).base());
    if (w.texts.empty()) Posted().byWindow.erase(found);
    return text;
}

}  // namespace

void PostStatusText(HWND window, BSTR text)
{
    BSTR dropped = nullptr;
    bool first = false, post = false;
    {
        std::lock_guard lock(Posted().mutex);
        WindowTexts& w = Posted().byWindow[window];
        w.texts.push_back(text);
        if (w.texts.size() > kMaxPostedStatusTexts) {
            dropped = w.texts.front();
            w.texts.pop_front();
            first = w.dropped++ == 0;
        }
        post = w.messages.size() < w.texts.size();
        if (post) w.messages.push_back(reinterpret_cast<LPARAM>(text));
    }
    SysFreeString(dropped);
    if (first)
        kp::debug::Printf("kavro: a root window falls behind by more than %zu status texts: the oldest are dropped\n",
                          kMaxPostedStatusTexts);
    if (post && !PostMessageW(window, WM_QX_STATUS_TEXT, kQxStatusTextKind, reinterpret_cast<LPARAM>(text)))
        SysFreeString(Unpost(window, text));  // the window is gone
}

BSTR ClaimPostedStatusText(HWND window, LPARAM message)
{
    BSTR text = nullptr;
    uint64_t dropped = 0;
    std::vector<LPARAM> repost;
    {
        std::lock_guard lock(Posted().mutex);
        auto found = Posted().byWindow.find(window);
        if (found == Posted().byWindow.end()) return nullptr;
        WindowTexts& w = found->second;
        // The first posted that bears this name: messages are taken in the order posted.
        const auto at = std::find(w.messages.begin(), w.messages.end(), message);
        if (at == w.messages.end()) return nullptr;
        w.messages.erase(w.messages.begin(), at + 1);
        text = w.texts.front();
        w.texts.pop_front();
        // Messages posted before this one that never came (taken by a loop that did not
        // dispatch them) are posted anew, so that every text waiting has one.
        while (w.messages.size() < w.texts.size()) {
            repost.push_back(reinterpret_cast<LPARAM>(w.texts[w.messages.size()]));
            w.messages.push_back(repost.back());
        }
        if (w.texts.empty()) {
            dropped = w.dropped;
            Posted().byWindow.erase(found);
        }
    }
    for (LPARAM name : repost) PostMessageW(window, WM_QX_STATUS_TEXT, kQxStatusTextKind, name);
    if (dropped != 0)
        kp::debug::Printf("kavro: a root window fell behind by more than %zu status texts: %" PRIu64 " dropped\n",
                          kMaxPostedStatusTexts, dropped);
    return text;
}

void DropPostedStatusTexts(HWND window)
{
    std::deque<BSTR> left;
    {
        std::lock_guard lock(Posted().mutex);
        auto found = Posted().byWindow.find(window);
        if (found == Posted().byWindow.end()) return;
        left.swap(found->second.texts);
        Posted().byWindow.erase(found);
    }
    for (BSTR text : left) SysFreeString(text);
}

void TakePostedStatusText(HWND window, WPARAM kind, LPARAM message, const std::function<void(BSTR)>& deliver)
{
    BSTR posted = ClaimPostedStatusText(window, message);
    if (!posted) return;
    if (kind == kQxStatusTextKind) {
        Sleep(10);
        CComBSTR copy(posted);
        deliver(copy);
    }
    SysFreeString(posted);
}
