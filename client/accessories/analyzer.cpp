/*
 * Finds the analyzer block through text queries to the device and moves it by turning the cassette
 * that holds it. Insert and Extract both locate the block first, which refreshes the remembered
 * cassette and position, then send a turn command; the return positions saved by Insert tell
 * Extract where to go. Status texts take a separate path that reads the block codes afresh and
 * updates the stored parameters. The remembered places are guarded by m_stateLock, which is
 * released before a device call is made.
 */
#include "client/accessories/analyzer.h"

#include <cstdio>

#include "client/accessories/device_calls.h"
#include "client/accessories/filter_block_cassette.h"
#include "client/accessories/turret_replies.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/param/param_enum_lists.h"
#include "platform/base/bstr.h"

namespace {

constexpr const char* kSixCodes = "1,2,3,4,5,6";
constexpr LONG kPositions = 6;

bool AnalyzerStatusHas(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

}  // namespace

CAnalyzer::CAnalyzer()
    : m_IsMounted(OwnerDispatch()),
      m_IsInserted(OwnerDispatch(), kavroqx::AccessoryDescriptor("IsInserted", 203, 0x18000), kParamEnumIsInsertedAnalyzer)
{
    m_Value.SetRangeFields(0, 1, 1);
}

std::string CAnalyzer::AnalyzerCassette()
{
    std::lock_guard guard(m_stateLock);
    return m_cassette;
}

LONG CAnalyzer::AnalyzerPosition()
{
    std::lock_guard guard(m_stateLock);
    return m_position;
}

// Takes m_stateLock itself, and std::mutex is not recursive, so a caller must not already hold it.
void CAnalyzer::Remember(const char* cassette, LONG position)
{
    std::lock_guard guard(m_stateLock);
    m_cassette = cassette;
    m_position = position;
}

// The preset is what gets parsed when the call succeeds without giving a string, so each caller
// chooses the outcome of that case. A reply of "2,0,0,1" gives position 2 and usable; a failed
// call or fewer than four fields gives not usable.
CAnalyzer::CassetteState CAnalyzer::ReadCassetteState(const char* unit, const char* preset)
{
    CassetteState state;
    std::string reply = preset;
    const HRESULT hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), (std::string("29") + unit).c_str(), &reply);
    if (FAILED(hr)) return state;
    const auto fields = kavroqx::ReadReplyFields(reply, 4);
    state.usable = kavroqx::ReplyFieldCount(reply) >= 4 && fields[3] == 1;
    state.position = fields[0];
    return state;
}

bool CAnalyzer::ReadBlockCodes(const char* unit, const char* preset, std::vector<LONG>* codes)
{
    std::string reply = preset;
    const HRESULT hr = kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), (std::string("19") + unit).c_str(), &reply);
    if (FAILED(hr)) return false;
    *codes = kavroqx::ReadReplyFields(reply, kPositions);
    return true;
}

// Gives -1 when neither cassette is usable, 0 when the usable one has no block with code 1, and 1
// when it has. Unlike in LocateAnalyzer, the presets here describe a usable cassette at position 1
// with code 1 there, so a query that succeeds without an answer counts as mounted and inserted.
HRESULT CAnalyzer::get__IsMounted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    LONG mounted = -1;
    for (const char* unit : {"A3", "A4"}) {
        const CassetteState state = ReadCassetteState(unit, "1,0,0,1");
        if (!state.usable) continue;
        mounted = 0;
        std::vector<LONG> codes;
        if (ReadBlockCodes(unit, kSixCodes, &codes)) {
            for (LONG j = 1; j <= kPositions; ++j) {
                // The loop runs on after a match, so with several blocks of code 1 the last one is
                // remembered.
                if (codes[size_t(j - 1)] != 1) continue;
                mounted = 1;
                Remember(unit, j);
                if (j == state.position) {
                    m_IsInserted.StoreReportedValue(LONG(1));
                    m_Value.StoreReportedValue(LONG(1));
                }
            }
        }
        // Only the first usable cassette counts: A4 is looked at only when A3 is not usable.
        break;
    }
    *pVal = EnumStatus(mounted);
    m_IsMounted.StoreReportedValue(mounted);
    return S_OK;
}

// Takes the first block with code 1 in the first usable cassette. When it returns false, the place
// remembered earlier stays as it was, so callers must check the result before using it.
bool CAnalyzer::LocateAnalyzer()
{
    if (!BoundDevice()) return false;
    for (const char* unit : {"A3", "A4"}) {
        if (!ReadCassetteState(unit, "0,0,0,0").usable) continue;
        // Only a read that succeeded tells where the block is: the preset would put code 1
        // at position 1.
        std::vector<LONG> codes;
        if (!ReadBlockCodes(unit, kSixCodes, &codes)) return false;
        for (LONG j = 1; j <= kPositions; ++j) {
            if (codes[size_t(j - 1)] == 1) {
                Remember(unit, j);
                return true;
            }
        }
        return false;
    }
    return false;
}

// Asks the units in the same order as LocateAnalyzer, so both settle on the same cassette as long
// as its state does not change between them. 0 means that none is usable.
LONG CAnalyzer::GetCurrentCassettePosition()
{
    for (const char* unit : {"A3", "A4"}) {
        const CassetteState state = ReadCassetteState(unit, "0,0,0,0");
        if (state.usable) return state.position;
    }
    return 0;
}

// Keeps the two parameters in step. Each is stored before its own event fires, so that a handler
// reading it back gets the new value.
void CAnalyzer::SetInserted(LONG inserted)
{
    m_IsInserted.StoreReportedValue(inserted);
    m_IsInserted.FireParameterValueChanged();
    m_Value.StoreReportedValue(inserted);
    m_Value.FireParameterValueChanged();
}

HRESULT CAnalyzer::Insert()
{
    if (!HasDevice() || !LocateAnalyzer()) return ReportError(kavroqx::kErrorNoDevice, "");
    const std::string cassette = AnalyzerCassette();
    const LONG position = AnalyzerPosition();
    HRESULT hr = S_OK;
    if (position != 0 && (cassette == "A3" || cassette == "A4")) {
        // Must be read before the turn, since afterwards the cassette stands at the analyzer
        // itself. If the analyzer is already in, this saves its own position, which Extract
        // replaces with the next one.
        const LONG back = GetCurrentCassettePosition();
        {
            std::lock_guard guard(m_stateLock);
            m_returnPosition[cassette == "A3" ? 0 : 1] = back;
        }
        char text[32];
        // For cassette A3 and position 4 the command is "21A3,4,0,0".
        std::snprintf(text, sizeof text, "21%s,%d,0,0", cassette.c_str(), int(position));
        DWORD tick = 0;
        hr = SendCommand(text, &tick);
    }
    if (SUCCEEDED(hr)) SetInserted(1);
    return ReportError(hr, "");
}

HRESULT CAnalyzer::Extract()
{
    if (!HasDevice() || !LocateAnalyzer()) return ReportError(kavroqx::kErrorNoDevice, "");
    const std::string cassette = AnalyzerCassette();
    const LONG position = AnalyzerPosition();
    // Another block is in the path, so the analyzer is already out and no command is sent.
    if (GetCurrentCassettePosition() != position) return ReportError(S_OK, "");
    if (cassette == "A3" || cassette == "A4") {
        const size_t slot = cassette == "A3" ? 0 : 1;
        LONG back = 0;
        {
            std::lock_guard guard(m_stateLock);
            back = m_returnPosition[slot];
        }
        // 0 means that no Insert has saved a position. The current position then equals the
        // analyzer's, as checked above, so the next line always moves on by one: from 2 to 3, and
        // from 6 round to 1.
        if (back == 0) back = GetCurrentCassettePosition();
        if (back == position) back = position % kPositions + 1;
        {
            std::lock_guard guard(m_stateLock);
            m_returnPosition[slot] = back;
        }
        char text[32];
        std::snprintf(text, sizeof text, "21%s,%d,0,0", cassette.c_str(), int(back));
        DWORD tick = 0;
        const HRESULT hr = SendCommand(text, &tick);
        if (FAILED(hr)) return ReportError(hr, "");
    }
    SetInserted(0);
    return ReportError(S_OK, "");
}

HRESULT CAnalyzer::get__IsInserted(EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = EnumStatus(m_IsInserted.StoredValue().lVal);
    return S_OK;
}

HRESULT CAnalyzer::put__IsInserted(EnumStatus newVal)
{
    // Values other than 1 and 0 move nothing and give S_FALSE. Writing Value ends up here too.
    if (newVal == 1) return ReportError(Insert(), "");
    if (newVal == 0) return ReportError(Extract(), "");
    return S_FALSE;
}

HRESULT CAnalyzer::put__Device(IDevice* newVal)
{
    if (BoundDevice().p == newVal) return S_OK;
    const HRESULT hr = IScopeAccessoryImpl::put__Device(newVal);
    if (FAILED(hr)) return hr;
    // Done only once the base class has accepted a different device: what was known of the old one
    // no longer holds, and -1 stands until a query or status text settles it.
    m_IsMounted.StoreReportedValue(LONG(-1));
    m_LowerLimit.StoreReportedValue(LONG(0));
    m_UpperLimit.StoreReportedValue(LONG(1));
    m_Value.SetLower(0);
    m_Value.SetUpper(1);
    return hr;
}

// Sorts the text by kind and cassette, then reads the cassette's real state from the device.
// Unrelated texts and failed reads end in S_OK.
HRESULT CAnalyzer::_OnStatusChanged(BSTR text)
{
    const std::string status = text ? kp::bstr::ToUtf8(text) : "";
    enum class Kind { Mounted, Position, InfoChanged };
    Kind kind = Kind::Mounted;
    int cassette = 0;
    if (AnalyzerStatusHas(status, "DEVICE VALUE: FILTERBLOCKCASSETTE1 ISMOUNTED")) kind = Kind::Mounted, cassette = 1;
    else if (AnalyzerStatusHas(status, "DEVICE VALUE: FILTERBLOCKCASSETTE2 ISMOUNTED")) kind = Kind::Mounted, cassette = 2;
    else if (AnalyzerStatusHas(status, "DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION")) kind = Kind::Position, cassette = 1;
    else if (AnalyzerStatusHas(status, "DEVICE VALUE: FILTERBLOCKCASSETTE2 POSITION")) kind = Kind::Position, cassette = 2;
    else if (AnalyzerStatusHas(status, "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED")) kind = Kind::InfoChanged, cassette = 1;
    else if (AnalyzerStatusHas(status, "FILTERBLOCKCASSETTE2 DRIVE: INFO CHANGED")) kind = Kind::InfoChanged, cassette = 2;
    else return S_OK;

    const LONG value = kavroqx::StatusTextValue(status);
    const char* unit = cassette == 1 ? "A3" : "A4";
    if (kind == Kind::Mounted && value == 2) {
        std::lock_guard guard(m_stateLock);
        m_cassette = unit;
    }

    // The cassette's own state: its position and whether it sits in the lower place.
    std::string reply = "0,0,0,0";
    if (FAILED(kavroqx::QueryDeviceString(BoundDevice(), LockCookie(), (std::string("29") + unit).c_str(), &reply)))
        return S_OK;
    const auto fields = kavroqx::ReadReplyFields(reply, 4);
    const LONG current = fields[0];
    const LONG lowerPlace = kavroqx::ReplyFieldCount(reply) >= 4 ? fields[3] : 0;
    if (lowerPlace != 1) return S_OK;

    // Mounted texts leave this at 0, which matches no block since they count from 1, so such a
    // text can update m_IsMounted but not the inserted state.
    const LONG lookedAt = kind == Kind::Position ? value : kind == Kind::InfoChanged ? current : 0;
    // The codes come from the cassette's own filter blocks, through a cassette made for this text.
    CComObject<CFilterBlockCassette>* made = nullptr;
    if (FAILED(CComObject<CFilterBlockCassette>::CreateInstance(&made))) return S_OK;
    // CreateInstance hands out an object with a reference count of 0; this pointer takes the first
    // reference and so frees the object on every return below.
    CComPtr<IFilterBlockCassette> cassetteObject(made);
    if (FAILED(cassetteObject->put__Device(BoundDevice())) || FAILED(cassetteObject->put__Port(EnumPort(cassette))))
        return S_OK;
    CComPtr<IFilterBlocks> blocks;
    if (FAILED(cassetteObject->get_FilterBlocks(&blocks)) || !blocks) return S_OK;
    auto codeAt = [&](LONG k, LONG* code) {
        CComPtr<IFilterBlock> block;
        return SUCCEEDED(blocks->get_Item(k, &block)) && SUCCEEDED(block->get_Code(code));
    };
    // A position text needs just the one code and leaves m_IsMounted alone.
    if (kind == Kind::Position) {
        LONG code = 0;
        if (codeAt(lookedAt, &code)) SetInserted(code == 1 ? 1 : 0);
        return S_OK;
    }
    LONG count = 0;
    if (FAILED(blocks->get_Count(&count))) return S_OK;
    LONG found = 0;
    for (LONG k = 1; k <= count; ++k) {
        LONG code = 0;
        // One unreadable block ends the scan before m_IsMounted is touched, as a partial scan
        // cannot prove that the analyzer is absent.
        if (!codeAt(k, &code)) return S_OK;
        if (k == lookedAt) SetInserted(code == 1 ? 1 : 0);
        if (code == 1) found = 1;
    }
    // The event fires only on a real change, not for each status text.
    if (found != m_IsMounted.StoredValue().lVal) {
        m_IsMounted.StoreReportedValue(found);
        m_IsMounted.FireParameterValueChanged();
    }
    return S_OK;
}
