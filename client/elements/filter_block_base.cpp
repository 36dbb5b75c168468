/*
 * Turns filter codes and compositions into server queries and commands, and the replies back into
 * numbers. Composition calls need the cookie and device copies; cassette calls also need
 * m_strDeviceCode, so link and port must be set first. SetMountedCode changes one position by
 * reading the whole setting through CassetteQuery, replacing one value and handing the full list
 * to CassetteWrite. Writes to custom entries go through WritePart, which keeps the three part
 * codes between calls.
 */
#include "client/elements/filter_block_base.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace {

// Field `i`; a field missing from a short text reads as 0.
LONG FieldValue(const std::vector<std::string>& fields, size_t i)
{
    return i < fields.size() ? LONG(kp::text::ReadCLong(fields[i], 10)) : 0;
}

}  // namespace

HRESULT CFilterBlockBase::ReadComposition(LONG n, kavroqx::Composition& composition)
{
    // Resets all three codes to -1 first, so a caller reusing a structure can't take old codes for
    // the result of a failed read.
    composition = {};
    HRESULT hr = CheckDeviceCopy();
    if (FAILED(hr)) return hr;
    std::string text = "0,0,0";
    BSTR cookie = kp::bstr::FromUtf8(m_strCookie);
    BSTR query = kp::bstr::FromUtf8("FLC," + std::to_string(n));
    BSTR reply = nullptr;
    hr = m_spDevice->GetStringData(cookie, query, &reply);
    // The reply is copied before the strings are freed, and they are freed before hr is tested, so
    // a failed call releases them too.
    const std::string answer = reply ? kp::bstr::ToUtf8(reply) : std::string();
    ::SysFreeString(reply);
    ::SysFreeString(query);
    ::SysFreeString(cookie);
    if (FAILED(hr)) return hr;
    const size_t colon = answer.find(':');
    // Only the text after the first colon is split: "x:12,0,7" gives excitation 12, dichroic
    // mirror 0 and barrier 7. Without a colon the preset "0,0,0" stands and the read succeeds with
    // no parts.
    if (colon != std::string::npos) text = answer.substr(colon + 1);
    const std::vector<std::string> fields = kp::text::SplitAtCommas(text);
    composition.excitation = FieldValue(fields, 0);
    composition.dichroicMirror = FieldValue(fields, 1);
    composition.barrier = FieldValue(fields, 2);
    return S_OK;
}

namespace kavroqx {

EnumFilterType FilterTypeOf(LONG code, const Composition& c)
{
    if (code < 0) return FilterUnknown;
    if (code == 0) return FilterNotMounted;
    // A nonzero code counts as a part, even the -1 of a failed read, so callers must test the
    // read's result first. Codes 12, 0 and 7 give FilterBlock; 0, 5 and 0 give DichroicMirror.
    const int parts = (c.excitation != 0) + (c.dichroicMirror != 0) + (c.barrier != 0);
    if (parts == 0) return FilterNotMounted;
    if (parts > 1) return FilterBlock;
    if (c.excitation != 0) return ExcitationFilter;
    return c.dichroicMirror != 0 ? DichroicMirror : BarrierFilter;
}

}  // namespace kavroqx

namespace {

constexpr HRESULT kNotCustom = HRESULT(0xE0000515);
constexpr HRESULT kBadCode = HRESULT(0xE0000519);
constexpr HRESULT kFilterBlockNoDevice = HRESULT(0xE00004B9);

bool IsCustomBlock(LONG code) { return code >= 300 && code <= 309; }

}  // namespace

HRESULT CFilterBlockBase::WritePart(kavroqx::FilterPart part, LONG code, LONG value)
{
    switch (part) {
    case kavroqx::FilterPart::Excitation: m_lExcitationCode = value; break;
    case kavroqx::FilterPart::Barrier: m_lBarrierCode = value; break;
    case kavroqx::FilterPart::DichroicMirror: m_lDichroicCode = value; break;
    }
    const std::string argument = std::to_string(m_lExcitationCode) + "," + std::to_string(m_lDichroicCode) + "," +
                                 std::to_string(m_lBarrierCode);
    if (!IsCustomBlock(code)) return kNotCustom;
    HRESULT hr = CheckDeviceCopy();
    if (FAILED(hr)) return hr;
    BSTR cookie = kp::bstr::FromUtf8(m_strCookie);
    // Entries are counted from 1 in the command: code 300 becomes "cFLC,1" and code 309 becomes
    // "cFLC,10".
    BSTR command = kp::bstr::FromUtf8("cFLC," + std::to_string(code - 299));
    BSTR arg = kp::bstr::FromUtf8(argument);
    hr = m_spDevice->SendStringData(cookie, command, arg);
    ::SysFreeString(arg);
    ::SysFreeString(command);
    ::SysFreeString(cookie);
    return hr;
}

HRESULT CFilterBlockBase::WriteComposition(LONG code, const CompositionData& composition)
{
    // Tested here as well because WritePart stores the new value before its own range test; a code
    // outside 300 to 309 thus leaves the cached parts alone.
    if (!IsCustomBlock(code)) return kNotCustom;
    // The writes change one part at a time: going from 1,2,3 to 4,5,6 sends 4,2,3, then 4,5,3,
    // then 4,5,6.
    const HRESULT hr = WritePart(kavroqx::FilterPart::Excitation, code, composition.ExcitationFilterCode);
    if (FAILED(hr)) return hr;
    WritePart(kavroqx::FilterPart::DichroicMirror, code, composition.DichroicMirrorCode);
    WritePart(kavroqx::FilterPart::Barrier, code, composition.BarrierFilterCode);
    return hr;
}

HRESULT CFilterBlockBase::CheckUnit() const { return m_strDeviceCode.empty() ? kFilterBlockNoDevice : S_OK; }

HRESULT CFilterBlockBase::CassetteQuery(std::string& reply, const char* preset)
{
    HRESULT hr = CheckDeviceCopy();
    if (SUCCEEDED(hr)) hr = CheckUnit();
    if (FAILED(hr)) return hr;
    BSTR cookie = kp::bstr::FromUtf8(m_strCookie);
    BSTR query = kp::bstr::FromUtf8("19" + m_strDeviceCode);
    BSTR answer = kp::bstr::FromUtf8(preset);
    hr = m_spDevice->GetStringData(cookie, query, &answer);
    reply = answer ? kp::bstr::ToUtf8(answer) : std::string();
    ::SysFreeString(answer);
    ::SysFreeString(query);
    ::SysFreeString(cookie);
    return hr;
}

HRESULT CFilterBlockBase::CassetteWrite(const std::vector<LONG>& codes)
{
    HRESULT hr = CheckDeviceCopy();
    if (SUCCEEDED(hr)) hr = CheckUnit();
    if (FAILED(hr)) return hr;
    std::string text = "11" + m_strDeviceCode;
    for (LONG code : codes) text += "," + std::to_string(code);
    BSTR cookie = kp::bstr::FromUtf8(m_strCookie);
    BSTR command = kp::bstr::FromUtf8(text);
    hr = m_spDevice->SendStringData(cookie, command, nullptr);
    ::SysFreeString(command);
    ::SysFreeString(cookie);
    return hr;
}

HRESULT CFilterBlockBase::SetMountedCode(LONG code, LONG position)
{
    if (position < 1 || position > 6) return kavroqx::kElementBadPosition;
    if (code < 0 || code > 309) return kBadCode;
    std::string reply;
    HRESULT hr = CassetteQuery(reply, "1,1,1,1,1,1");
    if (FAILED(hr)) return hr;
    // Eight places: a six-value setting repeats its sixth value twice.
    std::vector<LONG> codes;
    for (const std::string& field : kp::text::FirstCommaFields(reply, 8)) codes.push_back(LONG(kp::text::ReadCLong(field, 10)));
    // With position 2, code 305 and unit A3, a setting of six ones goes out as
    // "11A3,1,305,1,1,1,1,1,1".
    codes[size_t(position - 1)] = code;
    return CassetteWrite(codes);
}
