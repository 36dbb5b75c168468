// CStageDrive: the X and Y stage axes, one design over a row (unit code, text name, travel).
// Moves and settings become "2x<code>" commands; the soft limits are written to the
// controller and reach every client through a broadcast limit text; an axis without encoder
// holds its tolerance at "OPEN", read-only. Position texts older than the last own command
// are dropped.
//
//   class CXDrive : public CStageDrive<CXDrive, IXDrive, &IID_IXDrive, &CLSID_XDrive, AccessoryXDrive,
//                                      kavroqx::kXAxis> { ... };
#pragma once

#include <cstdio>
#include <string>

#include "client/accessories/device_calls.h"
#include "client/accessories/drive_support.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/position_accessory_impl.h"
#include "client/param/param_enum_lists.h"

namespace kavroqx {

// What differs between the two axes. The limits keep at least `kStageLimitGap` steps off the
// centre; the travel runs from -travel to travel.
struct StageAxis {
    // Command() appends this to a two-digit operation, so "21" becomes "21AD" for the X axis.
    const char* code;  // "AD"
    const char* name;  // "XDRIVE", as in the status texts
    // One figure serves both directions: 550000 means positions from -550000 to 550000.
    LONG travel;
};
inline constexpr StageAxis kXAxis{"AD", "XDRIVE", 550000};
inline constexpr StageAxis kYAxis{"AE", "YDRIVE", 375000};
// For X the lower limit's range is -550000 to -50000 and the upper's 50000 to 550000, so the two
// ranges cannot overlap and the centre stays reachable.
inline constexpr LONG kStageLimitGap = 50000;

// The top bit is set, so FAILED() holds for it. put__Tolerance returns it while the tolerance is
// locked.
inline constexpr HRESULT kErrorReadOnlyParameter = HRESULT(0xE0020001);

}  // namespace kavroqx

// m_Value and m_Position mirror one coordinate and must be updated together. It comes from "29"
// replies, from finished moves of this object and from status texts. kAxis is a reference
// argument, so it has to name an object with static storage, such as the rows above.
template <class T, class I, const IID* piid, const CLSID* pclsid, EnumAccessory kType, const kavroqx::StageAxis& kAxis>
class CStageDrive : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<T, pclsid>,
                    public ISupportErrorInfo,
                    public IPositionAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType> {
    using Base = IPositionAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType>;

public:
    // The ranges given here are only starting values; put__Device replaces the limits and the
    // travel with what the controller reports.
    CStageDrive()
        : m_IsMounted(this->OwnerDispatch()),
          m_AxisLowerLimit(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("LowerLimit", 195, 0x18000),
                           {0, -kAxis.travel, -kavroqx::kStageLimitGap, 1}),
          m_AxisUpperLimit(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("UpperLimit", 197, 0x18000),
                           {0, kavroqx::kStageLimitGap, kAxis.travel, 1}),
          m_Speed(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("Speed", 207, 0x18000), kParamEnumSpeedXY),
          m_Tolerance(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("Tolerance", 209, 0x18000),
                      kParamEnumToleranceXY),
          m_DialSensitivity(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("DialSensitivity", 211, 0x18000),
                            {1, 1, 7, 1}),
          m_HasEncoder(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("HasEncoder", 213, 0x10010),
                       kParamEnumHasEncoder)
    {
        // Both members get the full travel as bounds until a device is bound.
        for (auto* member : {&this->m_Value, &this->m_Position}) {
            member->SetRangeFields(-kAxis.travel, kAxis.travel, 1);
            member->StoreReportedValue(LONG(0));
        }
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)

    HRESULT get__Value(LONG* pVal) override { return get__Position(pVal); }
    // Value is another name for Position: writing it starts a move, and reading it queries the
    // controller.
    HRESULT put__Value(LONG newVal) override { return put__Position(newVal); }

    // The limits are the class's own settable members.
    KOL_PARAM_GETTER(LowerLimit, m_AxisLowerLimit)
    KOL_PARAM_GETTER(UpperLimit, m_AxisUpperLimit)
    HRESULT put_LowerLimit(VARIANT newVal) override { return PutParamProperty(m_AxisLowerLimit, newVal); }
    HRESULT put_UpperLimit(VARIANT newVal) override { return PutParamProperty(m_AxisUpperLimit, newVal); }
    // Answered from the stored member without asking the controller, which is enough because limit
    // changes arrive as status texts.
    HRESULT get__LowerLimit(LONG* pVal) override { return this->StoredLong(m_AxisLowerLimit, pVal); }
    HRESULT get__UpperLimit(LONG* pVal) override { return this->StoredLong(m_AxisUpperLimit, pVal); }
    // The flag tells PutLimits which side `lower` or `upper` replaces; the other side is looked up
    // there.
    HRESULT put__LowerLimit(LONG lower) override { return PutLimits(lower, true); }
    HRESULT put__UpperLimit(LONG upper) override { return PutLimits(upper, false); }

    KOL_PARAM_PROPERTY(Speed, m_Speed)
    HRESULT get__Speed(EnumSpeed* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        *pVal = EnumSpeed(m_Speed.StoredValue().lVal);
        return S_OK;
    }
    HRESULT put__Speed(EnumSpeed newVal) override
    {
        // Nothing is sent here. The speed travels with the next move command, where MoveText
        // replaces a value outside 1 to 9 by 1.
        m_Speed.StoreReportedValue(LONG(newVal));
        return S_OK;
    }
    KOL_PARAM_PROPERTY(Tolerance, m_Tolerance)
    HRESULT get__Tolerance(EnumTolerance* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        *pVal = EnumTolerance(m_Tolerance.StoredValue().lVal);
        return S_OK;
    }
    HRESULT put__Tolerance(EnumTolerance newVal) override
    {
        // FollowEncoder sets this flag when the axis has no encoder; without the check a client
        // could overwrite the "OPEN" it stored.
        if (m_Tolerance.Flags() & PARAM_READ_ONLY)
            return AtlReportError(*pclsid, "The parameter is read-only.", *piid, kavroqx::kErrorReadOnlyParameter);
        // Like the speed, this reaches the controller only as a field of the next move command.
        m_Tolerance.StoreReportedValue(LONG(newVal));
        return S_OK;
    }
    KOL_PARAM_PROPERTY(DialSensitivity, m_DialSensitivity)
    HRESULT get__DialSensitivity(LONG* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        LONG value = m_DialSensitivity.StoredValue().lVal;
        HRESULT hr = this->QueryLong(Command("1D").c_str(), &value);
        // On failure neither the caller's variable nor the stored value is touched.
        if (SUCCEEDED(hr)) {
            *pVal = value;
            m_DialSensitivity.StoreReportedValue(value);
        }
        return this->ReportError(hr, "");
    }
    HRESULT put__DialSensitivity(LONG newVal) override
    {
        // Unlike speed and tolerance this is a controller setting of its own, so it is sent at
        // once and stored only if the command succeeded.
        HRESULT hr = kavroqx::SendDeviceLong(this->BoundDevice(), this->LockCookie(), Command("15").c_str(), newVal);
        if (SUCCEEDED(hr)) m_DialSensitivity.StoreReportedValue(newVal);
        return this->ReportError(hr, "");
    }
    KOL_PARAM_GETTER(HasEncoder, m_HasEncoder)
    KOL_PARAM_HIDDEN_SETTER_AS(HasEncoder, m_HasEncoder, EnumStatus)

    HRESULT put__Position(LONG target) override
    {
        // Holding the pointer keeps the device alive until the OVERLAP query that follows the
        // move.
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return this->ReportError(kavroqx::kErrorNoDevice, "");
        DWORD tick = 0;
        HRESULT hr = this->SendCommand(MoveText("21", target), &tick);
        if (FAILED(hr)) return this->ReportError(hr, "");
        // Starts at a value that is neither 0 nor 1, so the test below needs a real 0.
        EnumStatus overlapped = EnumStatus(-1);
        hr = kavroqx::QueryDeviceStatus(device, this->LockCookie(), "OVERLAP", &overlapped);
        // With overlap off the move is treated as done once the command returns, so the target is
        // taken as the position. Otherwise the position is left to later status texts or reads.
        if (SUCCEEDED(hr) && overlapped == 0) this->TakeFinishedMove(target, tick);
        // This is the result of the OVERLAP query, so a failure here can follow a move that was
        // already sent.
        return this->ReportError(hr, "");
    }

    HRESULT get__Position(LONG* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        std::string reply = StateDefault();
        HRESULT hr = kavroqx::QueryDeviceString(this->BoundDevice(), this->LockCookie(), Command("29").c_str(), &reply);
        // A shorter reply is not trusted for the position; the stored one is kept and returned.
        if (SUCCEEDED(hr) && kavroqx::ReplyFieldCount(reply) >= 4) {
            const LONG position = kavroqx::ReadReplyFields(reply, 1)[0];
            this->m_Position.StoreReportedValue(position);
            this->m_Value.StoreReportedValue(position);
            // Marks the time of this reading, so that a position text older than it does not
            // replace it.
            this->SetLastCommandTick(kavroqx::AccessoryTicks());
        }
        *pVal = this->m_Position.StoredValue().lVal;
        return this->ReportError(hr, "");
    }

    // The end position is not known here, so the empty action stores nothing; it comes with a
    // status text or the next read.
    HRESULT MoveRelative(LONG distance) override { return this->RunCommand(MoveText("22", distance), [] {}); }

    // One "29" reply updates mount state, encoder state, tolerance lock and position. For example
    // "1200,1,1,2" gives position 1200, mounted, with encoder, tolerance writable.
    HRESULT get__IsMounted(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        *pVal = EnumStatus(0);
        std::string reply = StateDefault();
        HRESULT hr = kavroqx::QueryDeviceString(this->BoundDevice(), this->LockCookie(), Command("29").c_str(), &reply);
        if (SUCCEEDED(hr)) {
            const auto fields = kavroqx::ReadReplyFields(reply, 4);
            if (kavroqx::ReplyFieldCount(reply) < 4) {
                hr = kavroqx::kErrorBadResponse;
            } else {
                // In the fourth field 1 means mounted without encoder and 2 mounted with encoder.
                if (fields[3] == 1 || fields[3] == 2) {
                    *pVal = EnumStatus(1);
                    FollowEncoder(fields[3] == 2);
                } else {
                    hr = kavroqx::kErrorBadResponse;
                }
                // The position is taken from any reply of four fields, even if its mount code was
                // rejected above.
                this->m_Value.StoreReportedValue(fields[0]);
                this->m_Position.StoreReportedValue(fields[0]);
            }
        } else if (kavroqx::IsNotMountedError(hr)) {
            // An absent axis is a valid answer, 0, and not an error for the caller.
            hr = S_OK;
        }
        // Runs on every path past the null check, so a failed query also stores 0.
        m_IsMounted.StoreReportedValue(LONG(*pVal));
        return this->ReportError(hr, "");
    }

    HRESULT get__HasEncoder(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        *pVal = EnumStatus(m_HasEncoder.StoredValue().lVal);
        // The stored state is already in *pVal, so the caller has the last known answer on this
        // and the later failures.
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        std::string reply = StateDefault();
        HRESULT hr = kavroqx::QueryDeviceString(this->BoundDevice(), this->LockCookie(), Command("29").c_str(), &reply);
        // Unlike in get__IsMounted, an error that means "not mounted" is passed on.
        if (FAILED(hr)) return this->ReportError(hr, "");
        // Only a mount code the controller really gave moves the encoder state and the lock.
        const LONG code = kavroqx::ReadReplyFields(reply, 4)[3];
        if (kavroqx::ReplyFieldCount(reply) < 4 || (code != 1 && code != 2))
            return this->ReportError(kavroqx::kErrorBadResponse, "");
        *pVal = EnumStatus(code == 2 ? 1 : 0);
        FollowEncoder(code == 2);
        return S_OK;
    }

    HRESULT put__Device(IDevice* newVal) override
    {
        // Binding the same device again must not reset the mount state or repeat the queries
        // below.
        if (this->BoundDevice().p == newVal) return S_OK;
        HRESULT hr = Base::put__Device(newVal);
        if (FAILED(hr)) return hr;
        // Neither 0 nor 1: the mount state is unknown until get__IsMounted or an ISMOUNTED text
        // supplies it.
        m_IsMounted.StoreReportedValue(LONG(-1));
        char text[64];
        // Preset for the range query, "-550000,550000,1,0.1" for the X axis.
        std::snprintf(text, sizeof text, "%d,%d,1,0.1", int(-kAxis.travel), int(kAxis.travel));
        const kavroqx::DriveRange range =
            kavroqx::QueryDriveRange(this->BoundDevice(), this->LockCookie(), Command("28").c_str(), text);
        m_AxisLowerLimit.StoreReportedValue(range.lower);
        m_AxisUpperLimit.StoreReportedValue(range.upper);
        // The same range also bounds Value and Position, so they start in step with the limit
        // members.
        kavroqx::TakeDriveRange(range, this->m_Value, this->m_Position, this->m_Resolution);
        // Skipped when the device is being removed; a null device says nothing about whether
        // limits can be set.
        if (newVal) {
            std::snprintf(text, sizeof text, "%d,%d", int(-kAxis.travel), int(kAxis.travel));
            // Only the success of this query matters here; the text is not read afterwards.
            std::string limits = text;
            if (FAILED(kavroqx::QueryDeviceString(this->BoundDevice(), this->LockCookie(), Command("1E").c_str(),
                                                  &limits))) {
                // PutLimits begins with the same "1E" query, so a controller that refuses it could
                // not take new limits either.
                m_AxisLowerLimit.put_IsReadOnly(VARIANT_TRUE);
                m_AxisUpperLimit.put_IsReadOnly(VARIANT_TRUE);
            }
        }
        return S_OK;
    }

    HRESULT _OnStatusChanged(BSTR text) override
    {
        using kavroqx::RightNumber;
        // A null text becomes an empty one, which matches none of the branches.
        const std::string status = text ? kp::bstr::ToUtf8(text) : "";
        const std::string axis = kAxis.name;
        if (kavroqx::Contains(status, ("DEVICE VALUE: " + axis + " ISMOUNTED").c_str())) {
            kavroqx::TakeChanged(m_IsMounted, RightNumber(status, 1));
        } else if (kavroqx::Contains(status, ("DEVICE VALUE: " + axis + " POSITION").c_str())) {
            // The position is read from the last 7 characters; the second number starts 18 from
            // the end.
            this->TakePositionText(RightNumber(status, 7), int32_t(RightNumber(status, 18)));
        } else if (kavroqx::Contains(status, ("DEVICE INFO: " + axis + " LIMIT").c_str())) {
            // The text ends in two 7-character numbers with a space between, so the lower one
            // starts 7 + 1 + 7 = 15 from the end. "-400000 0300000" gives -400000 and 300000.
            const LONG lower = RightNumber(status, 15);
            const LONG upper = RightNumber(status, 7);
            // Comparing first keeps a repeated broadcast from raising events for a limit that has
            // not changed.
            if (lower != m_AxisLowerLimit.StoredValue().lVal) {
                m_AxisLowerLimit.StoreReportedValue(lower);
                m_AxisLowerLimit.FireParameterValueChanged();
                // The allowed positions shrink or grow with the soft limit. The position itself
                // stays, so this is an info event and not a value event.
                for (auto* member : {&this->m_Value, &this->m_Position}) {
                    member->SetLower(lower);
                    member->FireParameterInfoChanged();
                }
            }
            // Checked apart from the lower limit, so a change of one side raises no events for the
            // other.
            if (upper != m_AxisUpperLimit.StoredValue().lVal) {
                m_AxisUpperLimit.StoreReportedValue(upper);
                m_AxisUpperLimit.FireParameterValueChanged();
                for (auto* member : {&this->m_Value, &this->m_Position}) {
                    member->SetUpper(upper);
                    member->FireParameterInfoChanged();
                }
            }
        }
        return S_OK;
    }

protected:
    static std::string Command(const char* operation) { return std::string(operation) + kAxis.code; }
    // Preset for the "29" query, in the four-field shape its readers expect.
    static std::string StateDefault() { return std::to_string(kAxis.travel) + ",1,1,1"; }

    // Builds "<command>,<amount>,<speed>,<tolerance>". On X, operation "21", amount 12000, speed 3
    // and tolerance 9 give "21AD,12000,3,9". A tolerance outside 0 to 8 is sent as 9, the value
    // FollowEncoder stores for "OPEN".
    std::string MoveText(const char* operation, LONG amount)
    {
        const LONG speed = m_Speed.StoredValue().lVal;
        const LONG tolerance = m_Tolerance.StoredValue().lVal;
        char text[64];
        std::snprintf(text, sizeof text, "%s,%d,%d,%d", Command(operation).c_str(), int(amount),
                      speed >= 1 && speed <= 9 ? int(speed) : 1, tolerance >= 0 && tolerance <= 8 ? int(tolerance) : 9);
        return text;
    }

    // Without an encoder the controller cannot hold a tolerance: "OPEN", and read-only.
    void FollowEncoder(bool hasEncoder)
    {
        m_HasEncoder.StoreReportedValue(LONG(hasEncoder ? 1 : 0));
        // Read first so that the flag is written only when it has to change; this method runs
        // after each valid mount or encoder reply.
        const bool readOnly = (m_Tolerance.Flags() & PARAM_READ_ONLY) != 0;
        if (!hasEncoder) {
            m_Tolerance.StoreReportedValue(LONG(9));
            if (!readOnly) m_Tolerance.put_IsReadOnly(VARIANT_TRUE);
        } else if (readOnly) {
            // Only the lock is lifted. The stored tolerance stays at 9 until a client chooses
            // another.
            m_Tolerance.put_IsReadOnly(VARIANT_FALSE);
        }
    }

    // Writes one soft limit with the other as the controller holds it; the members follow the
    // broadcast that every client gets.
    HRESULT PutLimits(LONG value, bool lower)
    {
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return this->ReportError(kavroqx::kErrorNoDevice, "");
        char text[64];
        // The preset reply is the stored pair with the new value already in its place.
        std::snprintf(text, sizeof text, "%d,%d", int(lower ? value : m_AxisLowerLimit.StoredValue().lVal),
                      int(lower ? m_AxisUpperLimit.StoredValue().lVal : value));
        std::string reply = text;
        // Command "16" writes both limits at once. Asking first keeps a stale stored value from
        // overwriting the other limit if another client has changed it.
        HRESULT hr = kavroqx::QueryDeviceString(device, this->LockCookie(), Command("1E").c_str(), &reply);
        if (FAILED(hr)) return this->ReportError(hr, "");
        const size_t comma = reply.find(',');
        // Fallback for a reply without a comma: the other limit as stored here.
        LONG other = lower ? m_AxisUpperLimit.StoredValue().lVal : m_AxisLowerLimit.StoredValue().lVal;
        if (comma != std::string::npos) {
            // The reply is "lower,upper", so setting the lower limit needs the field after the
            // comma and setting the upper needs the first.
            other = lower ? kavroqx::ReadReplyFields(reply.substr(comma + 1), 1)[0] : kavroqx::ReadReplyFields(reply, 1)[0];
        }
        // Setting lower to -400000 while the controller holds "-550000,300000" gives other =
        // 300000 and the X command "16AD,-400000,300000".
        const LONG newLower = lower ? value : other;
        const LONG newUpper = lower ? other : value;
        std::snprintf(text, sizeof text, "%s,%d,%d", Command("16").c_str(), int(newLower), int(newUpper));
        DWORD tick = 0;
        hr = this->SendCommand(text, &tick);
        if (SUCCEEDED(hr)) {
            // The width of 7 is part of the format: _OnStatusChanged cuts the numbers out by
            // counting from the end, so both places must change together.
            std::snprintf(text, sizeof text, "DEVICE INFO: %s LIMIT %07d %07d", kAxis.name, int(newLower), int(newUpper));
            const std::string cookie = this->LockCookie();
            // Without a lock cookie a null string is passed instead of an empty one.
            BSTR bcookie = cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
            BSTR broadcast = kp::bstr::FromUtf8(text);
            // The broadcast's result replaces the command's, so a failure here can be returned
            // although the controller has taken the limits.
            hr = device->SendStatusData(bcookie, broadcast, EnumStatus(1));
            SysFreeString(broadcast);
            // Both strings belong to this function; SysFreeString accepts the null cookie.
            SysFreeString(bcookie);
        }
        return this->ReportError(hr, "");
    }

    // Holds -1 after a new device is bound, until its mount state is known.
    kavroqx::CIsMountedMember m_IsMounted;
    // Stored limits change in put__Device and on LIMIT texts; PutLimits only reads them.
    CKolParMemRange<LONG, VT_I4> m_AxisLowerLimit;
    CKolParMemRange<LONG, VT_I4> m_AxisUpperLimit;
    CKolParMemTypedEnum<EnumSpeed> m_Speed;
    CKolParMemTypedEnum<EnumTolerance> m_Tolerance;
    CKolParMemRange<LONG, VT_I4> m_DialSensitivity;
    // Kept in step with the tolerance lock by FollowEncoder, so set it there and not on its own.
    CKolParMemTypedEnum<EnumStatus> m_HasEncoder;
};
