/*
 * Keeps the process-wide table of dialog and control records and copies them into views for
 * readers. Records name their parent and children by HWND and are looked up at each step, so a
 * window that is gone yields null and is skipped. The view readers ask for the focus before they
 * take the lock, then copy the whole subtree under it.
 */
#include "platform/gui/kit_state.h"

#include "platform/user/keyboard_input.h"
#include "platform/user/windows.h"

namespace kp::gui {

Kit& K()
{
    // C++ guards this first-call creation against racing threads. Without a destructor run at
    // exit, late threads can still take the lock.
    static Kit* kit = new Kit;  // immortal
    return *kit;
}

Node* Kit::Child(HWND dialog, int id)
{
    Node* d = Find(dialog);
    if (!d) return nullptr;
    for (HWND c : d->children) {
        Node* n = Find(c);
        if (n && n->id == id) return n;
    }
    return nullptr;
}

POINT Kit::Origin(const Node& node)
{
    POINT p{node.rect.left, node.rect.top};
    // Each rectangle is relative to its parent, so the offsets add up: a control at (5, 5) on a
    // page at (10, 20) of a dialog at (100, 50) lies at (115, 75).
    for (Node* up = Find(node.parent); up; up = Find(up->parent)) {
        p.x += up->rect.left;
        p.y += up->rect.top;
    }
    return p;
}

void Kit::Changed()
{
    // Counted before the listener runs, so a listener that reads Generation sees the new number.
    generation.fetch_add(1);
    if (auto fn = listener.load()) fn();
}

std::vector<Node*> GroupOf(Kit& kit, const Node& n)
{
    std::vector<Node*> current;
    Node* dialog = kit.Find(n.parent);
    if (!dialog) return current;
    bool found = false;
    for (HWND c : dialog->children) {
        Node* s = kit.Find(c);
        if (!s) continue;
        // A group start before `n` discards what was collected; one after `n` ends the search.
        // With A and C carrying WS_GROUP in A B C D, asking for B gives A B, and asking for D
        // gives C D.
        if ((s->style & WS_GROUP) && !current.empty()) {
            if (found) break;
            current.clear();
        }
        current.push_back(s);
        if (s == &n) found = true;
    }
    if (!found) current.clear();
    return current;
}

void FillView(Kit& kit, const Node& node, ControlView& view, HWND focus)
{
    view.hwnd = node.hwnd;
    view.isDialog = node.isDialog;
    view.kind = node.kind;
    view.id = node.id;
    view.style = node.style;
    view.rect = node.rect;
    POINT o = kit.Origin(node);
    view.screen = RECT{o.x, o.y, o.x + node.rect.right - node.rect.left, o.y + node.rect.bottom - node.rect.top};
    view.visible = node.visible;
    view.enabled = node.enabled;
    view.focused = node.hwnd == focus;
    view.text = node.text;
    view.check = node.check;
    view.items.clear();
    view.itemData.clear();
    for (const Item& item : node.items) {
        view.items.push_back(item.text);
        view.itemData.push_back(item.data);
    }
    view.selection = node.selection;
    view.topIndex = node.topIndex;
    view.rangeMin = node.rangeMin;
    view.rangeMax = node.rangeMax;
    view.position = node.position;
    view.readOnly = node.readOnly;
    view.hasBrush = node.hasBrush;
    view.brush = node.brush;
    view.repaints = node.repaints;
    view.children.clear();
    for (HWND c : node.children)
        if (Node* child = kit.Find(c)) {
            view.children.emplace_back();
            FillView(kit, *child, view.children.back(), focus);
        }
}

namespace {

// The focus of the thread that owns `hwnd`.
HWND FocusFor(HWND hwnd)
{
    DWORD tid = GetWindowThreadProcessId(hwnd, nullptr);
    return tid ? kp::user::FocusOfThread(tid) : nullptr;
}

}  // namespace

std::vector<ControlView> TopLevelDialogs()
{
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> lock(K().lock);
        // Only the handles are copied here, because the focus query below runs without the lock. A
        // dialog may go away in between; the Find under the second lock then leaves it out.
        tops = K().topLevels;
    }
    std::vector<ControlView> out;
    for (HWND top : tops) {
        HWND focus = FocusFor(top);
        std::lock_guard<std::mutex> lock(K().lock);
        if (Node* n = K().Find(top)) {
            out.emplace_back();
            FillView(K(), *n, out.back(), focus);
        }
    }
    return out;
}

bool ViewOf(HWND hwnd, ControlView& view)
{
    HWND focus = FocusFor(hwnd);
    std::lock_guard<std::mutex> lock(K().lock);
    Node* n = K().Find(hwnd);
    if (!n) return false;
    FillView(K(), *n, view, focus);
    return true;
}

uint64_t Generation() { return K().generation.load(); }

RECT TabHeaderRect(const ControlView& tab, int index)
{
    LONG x = 2;
    // Tabs scrolled off to the left are not visited, so with topIndex 1 index 0 gets the empty
    // rectangle, and index 1 starts at x = 2.
    for (int i = std::max(0, tab.topIndex); i < int(tab.items.size()); ++i) {
        LONG w = TabHeaderWidth(tab.items[size_t(i)]);
        if (i == index) return RECT{x, 0, x + w, kTabHeaderHeight};
        x += w;
    }
    return RECT{0, 0, 0, 0};
}

}  // namespace kp::gui
