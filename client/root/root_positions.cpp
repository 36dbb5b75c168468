// The microscope root's multi-axis moves and position reads, and PositionIsChanged.
#include <cstdint>

#include "client/root/kavro_qx.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/runtime/disconnection.h"
#include "platform/kernel/thread.h"

namespace {

constexpr HRESULT kPositionsNoDevice = HRESULT(0xE00004B9u);
// MoveAxes returns this for an axis selection it refuses.
constexpr HRESULT kPositionsBadResponse = HRESULT(0xE00004B5u);

// These values index kAxisDrives, the targets array of MoveAxes and the out array of
// ReadPositions, so the order must be the same in all of them.
enum Axis { kX, kY, kZ, kPiezo, kOffset, kAxisCount };

const RootTarget kAxisDrives[kAxisCount] = {RootTarget::XDrive, RootTarget::YDrive, RootTarget::ZDrive,
                                            RootTarget::PiezoZDrive, RootTarget::Lyra};

// The axes of each EnumPositionChange value, in the order they are moved; -1 ends a list.
struct Selection {
    // Room for all five axes and the closing -1.
    int axes[6];
    bool needsOffset;  // only SetPositionEx moves these
};
// The EnumPositionChange value is the index: 5 moves X then Y, 13 moves all five axes. Entry 0
// names no axis, and MoveAxes refuses it.
const Selection kSelections[14] = {
    {{-1}, false},
    {{kX, -1}, false},
    {{kY, -1}, false},
    {{kZ, -1}, false},
    {{kPiezo, -1}, false},
    {{kX, kY, -1}, false},
    {{kX, kY, kZ, -1}, false},
    {{kX, kY, kPiezo, -1}, false},
    {{kX, kY, kZ, kPiezo, -1}, false},
    {{kOffset, -1}, true},
    {{kX, kY, kOffset, -1}, true},
    {{kX, kY, kZ, kOffset, -1}, true},
    {{kX, kY, kPiezo, kOffset, -1}, true},
    {{kX, kY, kZ, kPiezo, kOffset, -1}, true},
};

// The drive interfaces share put_Position and get__Position, but each is its own type.
HRESULT PutPosition(int axis, _IDeviceLink* drive, LONG target)
{
    // A VT_I4 variant owns no memory, so it needs no VariantClear.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = target;
    // The casts are unchecked. The drive must come from kAxisDrives at the same axis, as both
    // callers here arrange; the default case is the Lyra offset.
    switch (axis) {
    case kX: return static_cast<IXDrive*>(drive)->put_Position(value);
    case kY: return static_cast<IYDrive*>(drive)->put_Position(value);
    case kZ: return static_cast<IZDrive*>(drive)->put_Position(value);
    case kPiezo: return static_cast<IPiezoZDrive*>(drive)->put_Position(value);
    default: return static_cast<ILyra*>(drive)->put_Position(value);
    }
}

HRESULT ReadDrivePosition(int axis, _IDeviceLink* drive, LONG* out)
{
    switch (axis) {
    case kX: return static_cast<IXDrive*>(drive)->get__Position(out);
    case kY: return static_cast<IYDrive*>(drive)->get__Position(out);
    case kZ: return static_cast<IZDrive*>(drive)->get__Position(out);
    case kPiezo: return static_cast<IPiezoZDrive*>(drive)->get__Position(out);
    default: return static_cast<ILyra*>(drive)->get__Position(out);
    }
}

}  // namespace

// Sends one target to each drive of the selection, in table order. If the device offers
// IKavroQxDevice, overlapped mode is on while the targets go out, and a single wait follows the
// last of them.
HRESULT CKavroQx::MoveAxes(const LONG targets[5], EnumPositionChange axes, bool withOffset, LONG waitLimit)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return ReportError(kPositionsNoDevice, "");
    CComPtr<IKavroQxDevice> controller;
    bool overlapped = SUCCEEDED(device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&controller)));
    if (overlapped) controller->put_Overlapped(1);
    // Taken before the first move, so a status page stamped during the moves already counts as
    // newer when DecodeStatusPage compares the two ticks.
    DWORD tick = GetTickCount();

    HRESULT hr = S_OK;
    int index = int(axes);
    // The range test comes first because index is then used on the table. Selection 9 is accepted
    // from SetPositionEx but refused from SetPosition, and a refusal moves nothing.
    if (index < 1 || index > 13 || (kSelections[index].needsOffset && !withOffset)) {
        hr = kPositionsBadResponse;
    } else {
        for (int axis : kSelections[index].axes) {
            if (axis < 0) break;
            CComPtr<_IDeviceLink> drive;
            // An axis whose drive cannot be obtained is passed over, and the next one is still
            // tried.
            if (FAILED(GetTarget(kAxisDrives[axis], drive))) continue;
            hr = PutPosition(axis, drive, targets[axis]);
        }
    }
    m_dwSetPositionTick = tick;
    if (overlapped) {
        // Overlapped mode is switched off on the refused path as well, so the device is not left
        // in it. The outcome of the wait does not enter hr.
        controller->put_Overlapped(0);
        LONG ignored = 0;
        controller->WaitForDevice(waitLimit, &ignored);
    }
    return ReportError(hr, "");
}

HRESULT CKavroQx::SetPosition(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPIEZOPos, EnumPositionChange bstrValue)
{
    // The fifth target is a filler: without withOffset no selection that contains the offset gets
    // through.
    const LONG targets[5] = {lXPos, lYPos, lZPos, lPIEZOPos, 0};
    return MoveAxes(targets, bstrValue, false, 450000);
}

HRESULT CKavroQx::SetPositionEx(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPIEZOPos, LONG lLyraOffset,
                                EnumPositionChange bstrValue)
{
    const LONG targets[5] = {lXPos, lYPos, lZPos, lPIEZOPos, lLyraOffset};
    return MoveAxes(targets, bstrValue, true, 60000);
}

// out[4] is null for GetPosition, which neither waits for nor reads the Lyra offset.
HRESULT CKavroQx::ReadPositions(LONG* out[5])
{
    bool withOffset = out[kOffset] != nullptr;
    DWORD setTick = m_dwSetPositionTick;
    if (setTick != 0 && int32_t(GetTickCount() - setTick) < 0) Sleep(100);

    // Other failures leave the last known positions, but a server that has gone answers nothing,
    // and its positions are not current.
    HRESULT gone = S_OK;
    // Keeps the first disconnection and hands hr back unchanged, so a call can be wrapped in it
    // and still be tested.
    auto noteGone = [&gone](HRESULT hr) {
        if (kp::com::IsDisconnection(hr) && gone == S_OK) gone = hr;
        return hr;
    };
    // The decoder has caught up once the server reports the axes at rest.
    if (CComPtr<IDevice> device = BoundDevice()) {
        CComBSTR cookie;
        cookie.Attach(kp::bstr::FromUtf8(LockCookie()));
        CComBSTR stage(u"STS:16"), offset(u"STS:17");
        EnumStatus stageBusy = EnumStatus(0), offsetBusy = EnumStatus(0);
        // At most 1000 passes with 50 ms between them, so about 50 seconds. After that the
        // positions are read even if an axis still reports busy.
        for (int pass = 0; pass < 1000; ++pass) {
            noteGone(device->GetStatusData(cookie, stage, &stageBusy));
            if (withOffset) noteGone(device->GetStatusData(cookie, offset, &offsetBusy));
            // A lost server ends the wait at once. The offset's status counts only when the offset
            // was asked for.
            if (gone != S_OK || (stageBusy == 0 && (!withOffset || offsetBusy == 0))) break;
            Sleep(50);
        }
    }

    *out[kX] = m_lXPos;
    *out[kY] = m_lYPos;
    *out[kZ] = m_lZPos;
    *out[kPiezo] = m_lPiezoPos;
    // The values cached by the decoder are filled in first, so an axis whose drive cannot be read
    // below still returns its last known position.
    if (withOffset) *out[kOffset] = m_lLyraOffset;
    m_dwSetPositionTick = GetTickCount();

    // The drives know their own last positions; the piezo's comes from the page alone.
    for (int axis : {int(kX), int(kY), int(kZ), int(kOffset)}) {
        if (!out[axis]) continue;
        CComPtr<_IDeviceLink> drive;
        if (FAILED(GetTarget(kAxisDrives[axis], drive))) continue;
        LONG value = 0;
        if (SUCCEEDED(noteGone(ReadDrivePosition(axis, drive, &value)))) *out[axis] = value;
    }
    // The outputs have been written by now, but the change marks below stay set, so the change is
    // not lost to a later read.
    if (gone != S_OK) return ReportError(gone, "");

    // A successful read acknowledges the changes: the decoder starts collecting axes afresh, and
    // the property goes back to PositionNoChange without an event being fired from here.
    m_nChangedAxes = 0;
    m_PositionIsChanged.StoreReportedValue(LONG(PositionNoChange));
    return S_OK;
}

HRESULT CKavroQx::GetPosition(LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPIEZOPos)
{
    if (!pXPos || !pYPos || !pZPos || !pPIEZOPos) return ReportError(E_POINTER, "");
    // The null fifth entry is what tells ReadPositions to leave the offset out.
    LONG* out[5] = {pXPos, pYPos, pZPos, pPIEZOPos, nullptr};
    return ReadPositions(out);
}

HRESULT CKavroQx::GetPositionEx(LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPIEZOPos, LONG* pLyraOffset)
{
    if (!pXPos || !pYPos || !pZPos || !pPIEZOPos || !pLyraOffset) return ReportError(E_POINTER, "");
    LONG* out[5] = {pXPos, pYPos, pZPos, pPIEZOPos, pLyraOffset};
    return ReadPositions(out);
}

// Reading this property does not reset it; a successful GetPosition or GetPositionEx does.
HRESULT CKavroQx::get__PositionIsChanged(EnumPositionChange* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumPositionChange(m_PositionIsChanged.StoredValue().lVal);
    return S_OK;
}
