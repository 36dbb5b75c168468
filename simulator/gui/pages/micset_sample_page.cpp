/*
 * Edits the part of the stage range taken up by the sample, keeping four limit texts and a
 * draggable picture in step. DrawDiagram places the picture from the texts, and
 * UpdateFromRectangle writes the texts from the picture, both by way of whole percents.
 * OnLimitLeft checks the limits when a field is left and redraws, while SaveSettings checks again
 * and stores them under context_.lock. StageRange takes the same non-recursive lock, so it must
 * not be called while the lock is held. guards_ stops a check from being started again by the
 * focus changes of its own message box.
 */
#include "simulator/gui/pages/micset_sample_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/c_numbers.h"
#include "platform/text/decimal_number.h"
#include "simulator/engine/command_process.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kSampleCaption = "Qx Dummy";
// The limit fields in check order, with their messages.
struct Limit {
    int id;
    bool isX;
    const char* message;
};
// CheckLimits stops at the first failure, so this order decides which message appears. guards_ and
// OnLimitLeft use the same indexes.
constexpr Limit kLimits[4] = {
    {IDC_SAMPLE_XMIN, true, "The XMin Position of sample is out of range."},
    {IDC_SAMPLE_YMIN, false, "The YMin Position of sample is out of range."},
    {IDC_SAMPLE_XMAX, true, "The XMax Position of sample is out of range."},
    {IDC_SAMPLE_YMAX, false, "The YMax Position of sample is out of range."},
};

void Offset(RECT& r, LONG dx, LONG dy)
{
    r.left += dx, r.right += dx;
    r.top += dy, r.bottom += dy;
}

// Half-open: left and top belong to the rectangle, right and bottom do not, and an empty rectangle
// contains no point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

std::string DialogItemText(HWND dialog, int id, int maxChars)
{
    char text[16] = {};
    GetDlgItemTextA(dialog, id, text, maxChars + 1);
    return text;
}

void SetNumber(HWND dialog, int id, const char* format, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    SetDlgItemTextA(dialog, id, text);
}

}  // namespace

// Works in 64 bits, since a wide int32_t span times 100 would overflow. The result is truncated:
// 1999 in [0, 10000] gives 19.
int32_t CDlgMicsetSample::Percent(int32_t value, int32_t lo, int32_t hi)
{
    if (hi == lo) return 0;
    const int64_t p = (int64_t(value) - lo) * 100 / (int64_t(hi) - lo);
    return int32_t(std::clamp<int64_t>(p, 0, 100));
}

// Inverse of Percent up to the truncation: 19 percent of [0, 10000] comes back as 1900, not 1999.
// In [-1000, 1000], 33 percent gives -1000 + 660 = -340.
int32_t CDlgMicsetSample::ValueAt(int32_t percent, int32_t lo, int32_t hi)
{
    return int32_t(int64_t(lo) + int64_t(percent) * (int64_t(hi) - lo) / 100);
}

int32_t CDlgMicsetSample::EdgePercent(LONG edge, LONG start, LONG size)
{
    if (size <= 0) return 0;
    return int32_t(std::clamp<int64_t>((int64_t(edge) - start) * 100 / size, 0, 100));
}

CDlgMicsetSample::Range CDlgMicsetSample::StageRange() const
{
    std::lock_guard<std::mutex> hold(context_.lock);
    const CDummyData& d = context_.data;
    return Range{d.XDrive.PositionStatus, d.YDrive.PositionStatus, d.XDrive.Min, d.XDrive.Max, d.YDrive.Min, d.YDrive.Max};
}

RECT CDlgMicsetSample::ItemRect(int id) const
{
    RECT r{};
    ::GetWindowRect(GetDlgItem(id), &r);
    // MoveWindow takes client coordinates for a child and the mouse messages deliver them, so
    // rectangles and points can be compared directly.
    ScreenToClient(&r);
    return r;
}

void CDlgMicsetSample::PlaceItem(int id, const RECT& r)
{
    ::MoveWindow(GetDlgItem(id), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

int32_t CDlgMicsetSample::LimitValue(int id) const { return int32_t(kp::text::ReadCInt(DialogItemText(m_hWnd, id, 8))); }

LRESULT CDlgMicsetSample::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    dragging_ = false;
    last_ = POINT{};
    InitPage();
    return TRUE;
}

void CDlgMicsetSample::InitPage()
{
    static constexpr int kEdits[] = {IDC_SAMPLE_X,    IDC_SAMPLE_Y,    IDC_SAMPLE_XMIN, IDC_SAMPLE_XMAX,
                                     IDC_SAMPLE_YMIN, IDC_SAMPLE_YMAX, IDC_SAMPLE_ZMIN, IDC_SAMPLE_ZMAX};
    if (context_.font)
        for (int id : kEdits) GetDlgItem(id).SetFont(context_.font, TRUE);
    bool xInstalled, yInstalled;
    SampleArea sample;
    int32_t zMin, zMax;
    {
        // This block has to end before StageRange is called, which locks the same mutex and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> hold(context_.lock);
        const CDummyData& d = context_.data;
        xInstalled = d.Installed.XDrive == 1;
        yInstalled = d.Installed.YDrive == 1;
        sample = d.Sample;
        zMin = d.ZDrive.Min;
        zMax = d.ZDrive.Max;
    }
    const Range r = StageRange();
    if (xInstalled) SetNumber(m_hWnd, IDC_SAMPLE_X, "%d", r.xPos);
    else SetDlgItemTextA(m_hWnd, IDC_SAMPLE_X, "");
    if (yInstalled) SetNumber(m_hWnd, IDC_SAMPLE_Y, "%d", r.yPos);
    else SetDlgItemTextA(m_hWnd, IDC_SAMPLE_Y, "");
    SetNumber(m_hWnd, IDC_SAMPLE_XMIN, "%d", sample.XMin);
    SetNumber(m_hWnd, IDC_SAMPLE_YMIN, "%d", sample.YMin);
    SetNumber(m_hWnd, IDC_SAMPLE_XMAX, "%d", sample.XMax);
    SetNumber(m_hWnd, IDC_SAMPLE_YMAX, "%d", sample.YMax);
    char text[64];
    std::snprintf(text, sizeof text, "Min( X : %d , Y : %d )", r.xMin, r.yMin);
    SetDlgItemTextA(m_hWnd, IDC_SAMPLE_MIN_LABEL, text);
    std::snprintf(text, sizeof text, "Max( X : %d , Y : %d )", r.xMax, r.yMax);
    SetDlgItemTextA(m_hWnd, IDC_SAMPLE_MAX_LABEL, text);
    ::InvalidateRect(GetDlgItem(IDC_SAMPLE_AREA), nullptr, TRUE);
    // Needs the four limit texts set above, because DrawDiagram reads the limits from the
    // controls.
    DrawDiagram();
    SetNumber(m_hWnd, IDC_SAMPLE_ZMIN, "%d", zMin);
    SetNumber(m_hWnd, IDC_SAMPLE_ZMAX, "%d", zMax);
}

LRESULT CDlgMicsetSample::OnStaticColor(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The stock brush needs no release; 0 leaves the other static controls their default
    // background.
    return reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_SAMPLE_AREA) ? reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH))
                                                                          : 0;
}

void CDlgMicsetSample::DrawDiagram()
{
    const Range r = StageRange();
    const RECT frame = ItemRect(IDC_SAMPLE_FRAME);
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;

    RECT bar = ItemRect(IDC_SAMPLE_XBAR);
    // The left edge stays and the length is computed anew, so repeated calls do not add up. A
    // stage at 25 percent in a frame 300 pixels wide gives a bar of 75 pixels.
    bar.right = bar.left + LONG(int64_t(Percent(r.xPos, r.xMin, r.xMax)) * width / 100);
    PlaceItem(IDC_SAMPLE_XBAR, bar);
    RECT label = ItemRect(IDC_SAMPLE_XLABEL);
    Offset(label, bar.right - label.left, 0);
    PlaceItem(IDC_SAMPLE_XLABEL, label);
    SetNumber(m_hWnd, IDC_SAMPLE_XLABEL, "X:%d", r.xPos);

    bar = ItemRect(IDC_SAMPLE_YBAR);
    bar.bottom = bar.top + LONG(int64_t(Percent(r.yPos, r.yMin, r.yMax)) * height / 100);
    PlaceItem(IDC_SAMPLE_YBAR, bar);
    label = ItemRect(IDC_SAMPLE_YLABEL);
    Offset(label, 0, bar.bottom - label.top);
    PlaceItem(IDC_SAMPLE_YLABEL, label);
    SetNumber(m_hWnd, IDC_SAMPLE_YLABEL, "Y:%d", r.yPos);

    RECT area = ItemRect(IDC_SAMPLE_AREA);
    // An edge whose percent has not changed stays, so that truncation does not make it jump.
    auto edge = [](LONG present, int32_t value, int32_t lo, int32_t hi, LONG start, LONG size) {
        const int32_t p = Percent(value, lo, hi);
        // With a frame from 10 and 300 pixels wide, an edge at 14 is 1 percent, and placing it
        // again would give 13. It stays at 14 while the value is still at 1 percent.
        if (p == EdgePercent(present, start, size)) return present;
        return LONG(start + int64_t(p) * size / 100);
    };
    area.left = edge(area.left, LimitValue(IDC_SAMPLE_XMIN), r.xMin, r.xMax, frame.left, width);
    area.right = edge(area.right, LimitValue(IDC_SAMPLE_XMAX), r.xMin, r.xMax, frame.left, width);
    area.top = edge(area.top, LimitValue(IDC_SAMPLE_YMIN), r.yMin, r.yMax, frame.top, height);
    area.bottom = edge(area.bottom, LimitValue(IDC_SAMPLE_YMAX), r.yMin, r.yMax, frame.top, height);
    // Equal edges would give an empty rectangle that Inside can never hit, so one pixel is kept to
    // drag it by.
    if (area.right == area.left) area.right = area.left + 1;
    if (area.bottom == area.top) area.bottom = area.top + 1;
    PlaceItem(IDC_SAMPLE_AREA, area);
}

// Limits set this way move in whole percents: on an axis from 0 to 5000 they change in steps of
// 50.
void CDlgMicsetSample::UpdateFromRectangle()
{
    const Range r = StageRange();
    const RECT frame = ItemRect(IDC_SAMPLE_FRAME);
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
    const RECT area = ItemRect(IDC_SAMPLE_AREA);
    SetNumber(m_hWnd, IDC_SAMPLE_XMIN, "%d", ValueAt(EdgePercent(area.left, frame.left, width), r.xMin, r.xMax));
    SetNumber(m_hWnd, IDC_SAMPLE_XMAX, "%d", ValueAt(EdgePercent(area.right, frame.left, width), r.xMin, r.xMax));
    SetNumber(m_hWnd, IDC_SAMPLE_YMIN, "%d", ValueAt(EdgePercent(area.top, frame.top, height), r.yMin, r.yMax));
    SetNumber(m_hWnd, IDC_SAMPLE_YMAX, "%d", ValueAt(EdgePercent(area.bottom, frame.top, height), r.yMin, r.yMax));
}

bool CDlgMicsetSample::CheckLimits()
{
    const Range r = StageRange();
    for (const Limit& l : kLimits) {
        const std::string text = DialogItemText(m_hWnd, l.id, 8);
        const int64_t value = kp::text::ReadCLong(text, 10);
        const int32_t lo = l.isX ? r.xMin : r.yMin, hi = l.isX ? r.xMax : r.yMax;
        // Both ends of the stage range are themselves allowed as limits.
        if (text.empty() || CCommonProcess::CheckNumberText(text.c_str(), 1) != 0 || value < lo || value > hi) {
            MessageBoxA(m_hWnd, l.message, kSampleCaption, MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    return true;
}

bool CDlgMicsetSample::CheckGuarded()
{
    // When the message box takes the focus, the field that had it sends EN_KILLFOCUS; with the
    // guards set, OnLimitLeft ignores it.
    for (bool& g : guards_) g = true;
    const bool ok = CheckLimits();
    for (bool& g : guards_) g = false;
    return ok;
}

void CDlgMicsetSample::OnLimitLeft(int index)
{
    if (guards_[index]) return;
    // The focus may already be in another limit field, which then loses it to the message box.
    // Guarding the other three keeps that from starting a second check.
    for (int i = 0; i < 4; ++i) guards_[i] = i != index;
    const bool ok = CheckLimits();
    for (bool& g : guards_) g = false;
    if (!ok)
        ::SetFocus(GetDlgItem(kLimits[index].id));
    else
        DrawDiagram();
}

// Returns 0 for unchanged, 1 for changed and 2 when a limit failed and its message has been shown.
int CDlgMicsetSample::IsChanged()
{
    // A set guard means that a check is still running, perhaps with its message open, so no second
    // one is started.
    for (bool g : guards_)
        if (g) return 0;
    if (!CheckGuarded()) return 2;
    const int32_t texts[4] = {LimitValue(IDC_SAMPLE_XMIN), LimitValue(IDC_SAMPLE_YMIN), LimitValue(IDC_SAMPLE_XMAX),
                              LimitValue(IDC_SAMPLE_YMAX)};
    std::lock_guard<std::mutex> hold(context_.lock);
    const SampleArea& s = context_.data.Sample;
    return texts[0] != s.XMin || texts[1] != s.YMin || texts[2] != s.XMax || texts[3] != s.YMax ? 1 : 0;
}

void CDlgMicsetSample::SaveSettings()
{
    if (!CheckGuarded()) return;
    // Filled by position in the order XMin, XMax, YMin, YMax, which is not the order of kLimits.
    const SampleArea area{LimitValue(IDC_SAMPLE_XMIN), LimitValue(IDC_SAMPLE_XMAX), LimitValue(IDC_SAMPLE_YMIN),
                          LimitValue(IDC_SAMPLE_YMAX)};
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        context_.data.Sample = area;
    }
    if (context_.engine) context_.engine->WakeWorkers();
}

LRESULT CDlgMicsetSample::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return 0;
    if (code == EN_KILLFOCUS) {
        for (int i = 0; i < 4; ++i) {
            if (kLimits[i].id == id) {
                OnLimitLeft(i);
                return 0;
            }
        }
    }
    if (code == BN_CLICKED && id == IDC_SAMPLE_SAVE) {
        // SaveSettings does not report a refusal, so the check is made here first to keep the
        // success message from following a failed save.
        if (!CheckGuarded()) return 0;
        SaveSettings();
        MessageBoxA(m_hWnd, "Sample information have been saved.", kSampleCaption, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT CDlgMicsetSample::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    last_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    dragging_ = Inside(ItemRect(IDC_SAMPLE_AREA), last_);
    return 0;
}

LRESULT CDlgMicsetSample::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (!dragging_) return 0;
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const RECT frame = ItemRect(IDC_SAMPLE_FRAME);
    // Leaving the frame ends the drag; the button must be pressed on the rectangle again to go on.
    if (!Inside(frame, point)) {
        dragging_ = false;
        return 0;
    }
    RECT area = ItemRect(IDC_SAMPLE_AREA);
    Offset(area, point.x - last_.x, point.y - last_.y);
    // A step that would push the rectangle past the frame is refused whole. Right and bottom may
    // equal the frame's, since they lie one past the last pixel.
    if (Inside(frame, POINT{area.left, area.top}) && area.right <= frame.right && area.bottom <= frame.bottom) {
        PlaceItem(IDC_SAMPLE_AREA, area);
        UpdateFromRectangle();
    }
    // Advances after a refused step too, so the next step is the pointer's latest movement and the
    // refused distance is not made up.
    last_ = point;
    return 0;
}

LRESULT CDlgMicsetSample::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    dragging_ = false;
    UpdateFromRectangle();
    return 0;
}
