// Dialog creation and the dialog procedure: templates, controls, WM_INITDIALOG, key and mouse
// routing, destruction of the controls with their dialog, centring.
#include <algorithm>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/gui/kit_state.h"
#include "platform/user/keyboard_input.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"

namespace kp::gui {

namespace {

// Holds addresses, not copies: a registered template must stay alive and unchanged for as long as
// dialogs may be created from it.
struct Templates {
    std::mutex lock;
    std::unordered_map<int, const DialogTemplate*> byId;
};

Templates& T()
{
    // Made on first use and never destroyed, so static initialisers can register templates
    // whatever the order the program's files are initialised in.
    static Templates* t = new Templates;  // immortal
    return *t;
}

// The result is used after the lock is released; the lock guards the map, not the templates it
// points to.
const DialogTemplate* FindTemplate(int id)
{
    std::lock_guard<std::mutex> lock(T().lock);
    auto it = T().byId.find(id);
    return it == T().byId.end() ? nullptr : it->second;
}

// The styles a control starts from before its template adds or strips some. Labels and group boxes
// are no tab stops by default.
DWORD KindStyle(Kind kind)
{
    switch (kind) {
    case Kind::GroupBox:
    case Kind::Static: return WS_CHILD | WS_VISIBLE;
    default: return WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    }
}

// What the mouse passes through to whatever lies beneath: group boxes, which surround other
// controls, and labels without SS_NOTIFY.
bool Transparent(const Node& n)
{
    return !n.isDialog && (n.kind == Kind::GroupBox || (n.kind == Kind::Static && !(n.style & SS_NOTIFY)));
}

// Right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10, so adjoining
// controls never share a pixel.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A window of this process, else none (a window of another process counts as none).
HWND Usable(HWND parent)
{
    if (!parent) return nullptr;
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(parent, &pid) || pid != GetCurrentProcessId()) return nullptr;
    return parent;
}

// Lock held.
bool IsInside(Kit& kit, HWND hwnd, HWND dialog)
{
    // Climbs by `parent`, which pages and controls have; a top-level dialog keeps its creator in
    // `owner`, so the climb does not cross into the owning dialog. The dialog is not inside
    // itself.
    for (Node* n = kit.Find(hwnd); n; n = kit.Find(n->parent))
        if (n->parent == dialog) return true;
    return false;
}

// Turns a mouse action at a point of the top-level dialog into a button or move message for the
// control, page or dialog concerned, in that window's own coordinates. The target is found under
// the lock, but the message is sent after its release.
void RouteMouse(HWND top, WPARAM action, LPARAM point)
{
    POINT local{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    UINT message = action == 0 ? WM_LBUTTONDOWN : action == 1 ? WM_MOUSEMOVE : WM_LBUTTONUP;
    HWND target = nullptr;
    WPARAM keys = 0;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        Node* t = K().Find(top);
        if (!t) return;
        Node* captured = t->captured ? K().Find(t->captured) : nullptr;
        // After a press on a control, moves and the release go to that control even outside its
        // bounds, where coordinates may be negative. With the dialog at 100,100 and the control at
        // 150,130, the point 60,40 becomes 10,10. A new press searches afresh.
        if (captured && message != WM_LBUTTONDOWN) {
            POINT a = K().Origin(*t), b = K().Origin(*captured);
            local.x -= b.x - a.x;
            local.y -= b.y - a.y;
            target = captured->hwnd;
        } else {
            Node* node = t;
            // Offset of the window reached so far from the top-level dialog. For a page at 10,30
            // holding a button at 20,5, a click at 35,40 is tested in the page as 25,10, and the
            // button receives it as 5,5.
            POINT origin{0, 0};
            for (bool descended = true; descended;) {
                descended = false;
                // Pages come first: a page shown over a tab control lies on top of it.
                std::vector<HWND> order;
                for (HWND c : node->children)
                    if (Node* child = K().Find(c); child && child->isDialog) order.push_back(c);
                for (HWND c : node->children)
                    if (Node* child = K().Find(c); child && !child->isDialog) order.push_back(c);
                for (HWND c : order) {
                    Node* child = K().Find(c);
                    POINT p{local.x - origin.x, local.y - origin.y};
                    // Hidden and disabled children are skipped, so a click on one goes to a later
                    // sibling there or to the dialog around it. A combo box is tested by
                    // ComboFieldRect, not by its whole rectangle.
                    if (!child || !child->visible || !child->enabled || Transparent(*child) ||
                        !Contains(child->kind == Kind::ComboBox && !child->isDialog ? ComboFieldRect(child->rect) : child->rect, p))
                        continue;
                    origin.x += child->rect.left;
                    origin.y += child->rect.top;
                    if (child->isDialog) {
                        node = child;
                        descended = true;
                    } else {
                        target = child->hwnd;
                    }
                    break;
                }
                if (target) break;
            }
            // No control was hit: the innermost page reached, or the top-level dialog itself, gets
            // the message.
            if (!target) target = node->hwnd;
            local.x -= origin.x;
            local.y -= origin.y;
        }
        if (message == WM_LBUTTONDOWN) {
            t->mouseDown = true;
            Node* hit = K().Find(target);
            // A press on a dialog's own surface captures nothing, so the moves that follow are
            // searched for normally.
            t->captured = hit && !hit->isDialog ? target : nullptr;
        }
        // Read after a press sets mouseDown and before a release clears it; the release itself
        // reports no button held.
        keys = t->mouseDown && message != WM_LBUTTONUP ? MK_LBUTTON : 0;
        if (message == WM_LBUTTONUP) {
            t->mouseDown = false;
            t->captured = nullptr;
        }
    }
    // Handlers take the kit's lock themselves, and std::mutex is not recursive, so it must be free
    // here.
    SendMessageA(target, message, keys, MAKELPARAM(local.x, local.y));
}

// Lock held: the radios of `n`'s group that can take the focus.
std::vector<Node*> ReachableRadios(Kit& kit, const Node& n)
{
    std::vector<Node*> radios;
    for (Node* s : GroupOf(kit, n))
        if (IsRadio(s->kind) && s->visible && s->enabled) radios.push_back(s);
    return radios;
}

// One control in the order Tab walks: its group (a radio group counts as one) and whether Tab
// stops on it.
struct Step {
    HWND hwnd;
    // Identity only: the first radio of a group, or the control itself. It points into the kit's
    // nodes, so it is valid only while the lock is held.
    const Node* group;
    bool stop;
};

// Lock held: the controls of `dialog` and of its visible pages in template order, pages where
// they were made: a page belongs to its owner's cycle, as child dialogs with the control style
// do. A radio group stops once, at its checked button (else its first).
void TabWalk(Kit& kit, const Node& dialog, std::vector<Step>& out)
{
    for (HWND h : dialog.children) {
        Node* c = kit.Find(h);
        if (!c) continue;
        if (c->isDialog) {
            if (c->visible) TabWalk(kit, *c, out);
            continue;
        }
        // A radio needs WS_TABSTOP too: if the chosen one lacks it, its whole group is passed
        // over.
        bool stop = c->visible && c->enabled && (c->style & WS_TABSTOP);
        const Node* group = c;
        if (IsRadio(c->kind)) {
            const std::vector<Node*> whole = GroupOf(kit, *c);
            group = whole.empty() ? c : whole.front();
            const std::vector<Node*> radios = ReachableRadios(kit, *c);
            // Hidden or disabled radios are not candidates, so a group whose checked radio is
            // disabled stops at its first reachable one.
            const Node* chosen = radios.empty() ? nullptr : radios.front();
            for (const Node* r : radios)
                if (r->check == BST_CHECKED) chosen = r;
            stop = stop && c == chosen;
        }
        // Controls that are no stops are listed as well: one of them may hold the focus, and Tab
        // must continue from its place.
        out.push_back(Step{h, group, stop});
    }
}

// The control Tab (or Shift+Tab) moves the focus to from `focus`, wrapping; null for none.
HWND NextTabStop(HWND top, HWND focus, bool back)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* t = K().Find(top);
    if (!t) return nullptr;
    std::vector<Step> steps;
    TabWalk(K(), *t, steps);
    const int count = int(steps.size());
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (steps[size_t(i)].hwnd == focus) at = i;
    // Steps of the focused control's own group are skipped. Otherwise Tab from an unchecked radio
    // could land on the checked one beside it instead of leaving the group.
    const Node* own = at >= 0 ? steps[size_t(at)].group : nullptr;
    for (int k = 1; k <= count; ++k) {
        // Without a focused control the walk starts just outside the list: forward from -1 reaches
        // step 0, backward from count reaches the last step.
        const int from = at >= 0 ? at : (back ? count : -1);
        // The second addition of count keeps the index from going negative: with 5 steps, going
        // back from 0 gives -1, then 4.
        const int i = ((from + (back ? -k : k)) % count + count) % count;
        if (steps[size_t(i)].stop && steps[size_t(i)].group != own) return steps[size_t(i)].hwnd;
    }
    return nullptr;
}

// The radio an arrow moves the focus to within the focused radio's group, wrapping; null when
// the focus is no radio or its group has no other.
HWND NextRadio(HWND focus, UINT key)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* f = K().Find(focus);
    if (!f || f->isDialog || !IsRadio(f->kind)) return nullptr;
    const std::vector<Node*> radios = ReachableRadios(K(), *f);
    const int count = int(radios.size());
    const auto it = std::find(radios.begin(), radios.end(), f);
    // A focused radio that is itself hidden or disabled is not in the list and moves nowhere.
    if (it == radios.end() || count < 2) return nullptr;
    // Back is written as count - 1 forward to avoid a negative remainder: among 3 radios, index 0
    // plus 2 wraps to 2.
    const int step = key == VK_LEFT || key == VK_UP ? count - 1 : 1;
    return radios[size_t((int(it - radios.begin()) + step) % count)]->hwnd;
}

// Handles what the dialog's message map left unhandled. Enter, Escape and closing only become IDOK
// or IDCANCEL commands; nothing here destroys the dialog, so its handler must. The high word of
// such a command is 0, which is BN_CLICKED, so COMMAND_HANDLER entries for a button click match
// it.
LRESULT DefaultDialog(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) SendMessageA(hwnd, WM_COMMAND, IDOK, 0);
        if (wParam == VK_ESCAPE) SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_CLOSE: SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0); return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETFONT:
    case WM_GETFONT: return TextMessage(hwnd, message, wParam, lParam);
    default: return 0;
    }
}

// Removes each reference by handle along with the node: the parent's child list, the top-level
// list, and captures and owners elsewhere. A stale handle could later name a different window.
// Node pointers obtained earlier are invalid afterwards.
void Forget(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return;
    if (Node* p = K().Find(n->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
    auto& tops = K().topLevels;
    tops.erase(std::remove(tops.begin(), tops.end(), hwnd), tops.end());
    for (auto& [h, other] : K().nodes) {
        if (other->captured == hwnd) other->captured = nullptr;
        if (other->owner == hwnd) other->owner = nullptr;
    }
    K().nodes.erase(hwnd);
    K().Changed();
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialog)
{
    std::lock_guard<std::mutex> lock(T().lock);
    // Registering an id again replaces the earlier template for dialogs created from then on.
    T().byId[dialog.id] = &dialog;
}

HWND CreateDialogFor(int templateId, HWND parent, LPARAM initParam, void* self, DialogMessageFn message,
                     DialogFinalFn final)
{
    const DialogTemplate* t = FindTemplate(templateId);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const bool page = (t->style & WS_CHILD) != 0;
    HWND usable = Usable(parent);
    // A page cannot exist without a parent in this process, whereas a top-level dialog is simply
    // created without an owner.
    if (page && !usable) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Until the node is stored below, DialogProc finds no handler for this window, so a message
    // arriving earlier gets only the default treatment.
    HWND dlg = kp::user::CreateWindowFor(kp::user::Charset::Ansi, DialogProc, self, usable,
                                         kp::text::ToUtf16(t->caption ? t->caption : "").c_str());
    if (!dlg) return nullptr;
    {
        auto node = std::make_unique<Node>();
        node->hwnd = dlg;
        node->isDialog = true;
        node->id = t->id;
        node->style = t->style;
        node->text = t->caption ? t->caption : "";
        // The template gives the size in dialog units; the position starts at 0,0 until something
        // moves the dialog.
        node->rect = RECT{0, 0, DluToPixelsX(t->cx), DluToPixelsY(t->cy)};
        node->self = self;
        node->message = message;
        node->final = final;
        std::lock_guard<std::mutex> lock(K().lock);
        if (page) {
            node->parent = usable;
            if (Node* p = K().Find(usable)) p->children.push_back(dlg);
        } else {
            node->owner = usable;
            K().topLevels.push_back(dlg);
        }
        K().nodes[dlg] = std::move(node);
    }
    // The first control in template order that is visible, enabled and a tab stop. WM_INITDIALOG
    // receives it as wParam.
    HWND firstStop = nullptr;
    for (size_t i = 0; i < t->count; ++i) {
        const ControlTemplate& c = t->controls[i];
        const char* text = c.text ? c.text : "";
        HWND hwnd = kp::user::CreateWindowFor(kp::user::Charset::Ansi, ControlProc, nullptr, dlg,
                                              kp::text::ToUtf16(text).c_str());
        if (!hwnd) continue;
        auto node = std::make_unique<Node>();
        node->hwnd = hwnd;
        node->parent = dlg;
        node->kind = c.kind;
        node->id = c.id;
        // notStyle is applied last, so it can also remove a default, such as WS_VISIBLE for a
        // control that starts hidden.
        node->style = (KindStyle(c.kind) | c.style) & ~c.notStyle;
        node->rect = PixelRect(c);
        node->visible = (node->style & WS_VISIBLE) != 0;
        node->enabled = (node->style & WS_DISABLED) == 0;
        node->readOnly = c.kind == Kind::Edit && (node->style & ES_READONLY);
        node->text = text;
        if (!firstStop && (node->style & WS_TABSTOP) && node->visible && node->enabled) firstStop = hwnd;
        std::lock_guard<std::mutex> lock(K().lock);
        if (Node* d = K().Find(dlg)) d->children.push_back(hwnd);
        K().nodes[hwnd] = std::move(node);
    }
    K().Changed();
    // Sent once all controls are registered and before the dialog is shown, with the lock free, so
    // the handler can look up and fill them.
    LRESULT focusFirst = SendMessageA(dlg, WM_INITDIALOG, WPARAM(firstStop), initParam);
    if (!IsWindow(dlg)) return nullptr;  // its initialisation destroyed it
    // Zero means the handler set the focus itself; an unhandled WM_INITDIALOG also yields zero,
    // leaving the focus alone. A page never takes the focus from the dialog around it. The handler
    // may have destroyed the control, hence the second check.
    if (focusFirst && !page && firstStop && IsWindow(firstStop)) SetFocus(firstStop);
    if (t->style & WS_VISIBLE) ShowWindow(dlg, page ? SW_SHOWNA : SW_SHOWNORMAL);
    return dlg;
}

LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kKitMouse: RouteMouse(hwnd, wParam, lParam); return 0;
    // wParam counts the reposts left and lParam is the event to signal. Each repost queues behind
    // messages already waiting; at 0 the event is set regardless, so a steady stream of messages
    // cannot hold up the waiter forever.
    case kKitSettle:
        // Input the kit posted is handled once nothing posted before this point is left.
        if (wParam > 0 && kp::user::PostedMessagesWaiting()) PostMessageA(hwnd, kKitSettle, wParam - 1, lParam);
        else SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    case WM_KEYDOWN:
        // Navigation comes before the focused control, which therefore never sees a Tab or arrow
        // key that was used up here.
        if (NavigationKey(hwnd, UINT(wParam))) return 0;
        [[fallthrough]];
    case WM_KEYUP:
    case WM_CHAR: {
        HWND focus = GetFocus();
        bool inside;
        {
            std::lock_guard<std::mutex> lock(K().lock);
            inside = focus && IsInside(K(), focus, hwnd);
        }
        // Keys go straight to a focused control, also one within a page, without passing through
        // the dialog's message map.
        if (inside) return SendMessageA(focus, message, wParam, lParam);
        break;
    }
    default: break;
    }
    // Copied out because the handler must run without the lock, and because `final` is still
    // needed after Forget has erased the node.
    void* self = nullptr;
    DialogMessageFn fn = nullptr;
    DialogFinalFn final = nullptr;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        if (Node* n = K().Find(hwnd)) {
            self = n->self;
            fn = n->message;
            final = n->final;
        }
    }
    LRESULT result = 0;
    if (!fn || !fn(self, hwnd, message, wParam, lParam, result)) result = DefaultDialog(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
        // The dialog's own handler has already run, so it could still read its controls. The list
        // is copied because destroying a page removes it from the original.
        std::vector<HWND> children;
        {
            std::lock_guard<std::mutex> lock(K().lock);
            if (Node* n = K().Find(hwnd)) children = n->children;
        }
        for (HWND c : children) DestroyWindow(c);
    } else if (message == WM_NCDESTROY) {
        Forget(hwnd);
        // Must come last: the dialog object may delete itself in it, so only locals are used
        // afterwards.
        if (final) final(self, hwnd);
    }
    return result;
}

// True means the key is used up; false lets it go on to the focused control. Combinations with
// Ctrl or Alt are left alone.
bool NavigationKey(HWND dialog, UINT key)
{
    const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    if ((key != VK_TAB && !arrow) || (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000)) return false;
    HWND focus = GetFocus();
    {
        // Only a top-level dialog steers its cycle; its pages get their keys through it.
        std::lock_guard<std::mutex> lock(K().lock);
        Node* d = K().Find(dialog);
        if (!d || d->parent) return false;
        // A focus outside this dialog counts as none, so Tab enters at the first stop and
        // Shift+Tab at the last.
        if (focus && !IsInside(K(), focus, dialog)) focus = nullptr;
    }
    if (key == VK_TAB) {
        if (HWND to = NextTabStop(dialog, focus, GetKeyState(VK_SHIFT) & 0x8000)) SetFocus(to);
        // Tab is used up even when there is no other stop to go to.
        return true;
    }
    HWND to = NextRadio(focus, key);
    // Arrows outside a radio group remain ordinary keys for the focused control.
    if (!to) return false;
    SetFocus(to);
    // The new radio is checked as a click checks it, unless a check that failed kept the focus.
    if (GetFocus() == to) SendMessageA(to, BM_CLICK, 0, 0);
    return true;
}

BOOL CenterWindow(HWND hwnd, HWND over)
{
    HWND reference = Usable(over);
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n || !n->isDialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const LONG w = n->rect.right - n->rect.left, h = n->rect.bottom - n->rect.top;
    // `ref` is what to centre over, `area` the bounds to stay within; both stay the work area
    // unless a better reference is found.
    RECT area = kWorkArea, ref = kWorkArea;
    if (Node* p = K().Find(n->parent)) {
        // A page's rectangle is relative to its parent, so both start at 0,0, and `over` plays no
        // part.
        area = ref = RECT{0, 0, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top};
    } else {
        Node* r = K().Find(reference ? reference : n->owner);
        if (r && r->visible && r != n) {
            POINT o = K().Origin(*r);
            ref = RECT{o.x, o.y, o.x + r->rect.right - r->rect.left, o.y + r->rect.bottom - r->rect.top};
        }
    }
    // Over a reference from 100 to 500, a dialog 300 wide starts at 100 + (400 - 300) / 2 = 150.
    LONG x = ref.left + (ref.right - ref.left - w) / 2, y = ref.top + (ref.bottom - ref.top - h) / 2;
    // The lower bound is applied last, so a dialog too large for the area keeps its top left
    // corner in view: 1000 wide in an area from 0 to 800 gives at most -200, then 0.
    x = std::max(area.left, std::min(x, area.right - w));
    y = std::max(area.top, std::min(y, area.bottom - h));
    n->rect = RECT{x, y, x + w, y + h};
    K().Changed();
    return TRUE;
}

}  // namespace kp::gui
