// The kit's records of dialogs and controls (internal). One lock guards them; it is never held
// while a window procedure runs or a message is sent.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/dialog_impl.h"
#include "platform/gui/kit_view.h"

namespace kp::gui {

struct Item {
    std::string text;
    LPARAM data = 0;
};

struct Node {
    HWND hwnd = nullptr;
    HWND parent = nullptr;  // null for a top-level dialog
    bool isDialog = false;
    Kind kind = Kind::Static;
    int id = 0;
    DWORD style = 0;
    RECT rect{};
    bool visible = false;
    bool enabled = true;
    std::string text;
    UINT check = 0;
    bool pressed = false;
    std::vector<Item> items;
    int selection = -1;
    int topIndex = 0;  // a list's first shown row
    int thumbGrab = -1;  // while a list's scroll thumb is dragged: the press's offset into it
    int rangeMin = 0, rangeMax = 100, position = 0;
    int lineSize = 1;
    int pageSize = 0;  // 0: a fifth of the range, as long as none is set
    bool readOnly = false;
    HFONT font = nullptr;
    bool hasBrush = false;
    COLORREF brush = 0;
    unsigned repaints = 0;
    std::vector<HWND> children;
    // Dialogs only.
    void* self = nullptr;
    DialogMessageFn message = nullptr;
    DialogFinalFn final = nullptr;
    HWND owner = nullptr;     // a top-level dialog's usable parent
    HWND captured = nullptr;  // the control that took a mouse press, until its release
    bool mouseDown = false;
};

class Kit {
public:
    std::mutex lock;
    std::unordered_map<HWND, std::unique_ptr<Node>> nodes;
    std::vector<HWND> topLevels;
    std::atomic<uint64_t> generation{0};
    std::atomic<void (*)()> listener{nullptr};

    // Lock held.
    Node* Find(HWND hwnd)
    {
        auto it = nodes.find(hwnd);
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // Lock held: the control `id` among the children of `dialog`.
    Node* Child(HWND dialog, int id);
    // Lock held: the position of `node` in screen pixels.
    POINT Origin(const Node& node);
    // A shown state changed: tells the drawing backend.
    void Changed();
};

Kit& K();

// Lock held: the controls of `n`'s group, from the group's first control (WS_GROUP) up to the
// next one, in template order.
std::vector<Node*> GroupOf(Kit& kit, const Node& n);
inline bool IsRadio(Kind k) { return k == Kind::RadioButton || k == Kind::AutoRadioButton; }
// A track bar's page: the one set, else a fifth of its range (at least 1).
inline int PageSizeOf(const Node& n) { return n.pageSize > 0 ? n.pageSize : std::max(1, (n.rangeMax - n.rangeMin) / 5); }

// Lock held.
void FillView(Kit& kit, const Node& node, ControlView& view, HWND focus);

// The procedures of dialogs and controls.
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Lock not held. The keys a dialog's manager handles itself before its focus gets them: Tab and
// Shift+Tab move the focus, the arrows move within a radio group. True when `key` was one.
bool NavigationKey(HWND dialog, UINT key);

// Lock not held. Called on the creating thread when the first top-level dialog is shown.
void StartDrawingOnce();

// Lock not held: WM_SETTEXT, WM_GETTEXT(LENGTH), WM_SETFONT and WM_GETFONT of any kit window.
LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Messages of the kit's own, posted by the input injection (user actions).
constexpr UINT kKitSelect = 0x03F0;   // wParam: index
constexpr UINT kKitSlide = 0x03F1;    // wParam: position
constexpr UINT kKitFocus = 0x03F2;    // the control takes the focus
constexpr UINT kKitSettle = 0x03F3;   // lParam: event to set once the queue is drained
constexpr UINT kKitMouse = 0x03F4;    // wParam: action, lParam: client point of a top-level dialog
constexpr UINT kKitScroll = 0x03F5;   // wParam: rows to scroll a list by (signed)

}  // namespace kp::gui
