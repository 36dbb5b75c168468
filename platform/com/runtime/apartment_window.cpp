#include "platform/com/runtime/apartment_window.h"

#include "platform/com/runtime/apartment.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"

namespace kp::com {
namespace {

// Private to the apartment window, so any number will do.
constexpr UINT kDoorbell = WM_USER;

LRESULT ApartmentWindowProc(HWND, UINT message, WPARAM, LPARAM)
{
    auto* owner = static_cast<std::weak_ptr<Apartment>*>(user::CurrentWindowInstance());
    if (!owner) return 0;
    switch (message) {
    case kDoorbell:
        if (std::shared_ptr<Apartment> apartment = owner->lock()) apartment->RunNext();
        break;
    case WM_DESTROY:
        // Also reached when the thread ends without CoUninitialize: nobody would run the
        // calls still queued, so they fail instead of leaving their callers waiting.
        if (std::shared_ptr<Apartment> apartment = owner->lock()) apartment->Abandon();
        break;
    case WM_NCDESTROY:
        delete owner;
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

HWND CreateApartmentWindow(const std::shared_ptr<Apartment>& apartment)
{
    // Weak: the window must not keep an apartment alive that its thread has left.
    auto* owner = new std::weak_ptr<Apartment>(apartment);
    HWND window = user::CreateWindowFor(user::Charset::Wide, ApartmentWindowProc, owner, nullptr, nullptr);
    if (!window) delete owner;
    return window;
}

bool RingDoorbell(HWND window) { return window && PostMessageW(window, kDoorbell, 0, 0); }

}  // namespace kp::com
