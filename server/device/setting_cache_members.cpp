// The device's side of the setting memory cache and the status-code query.
#include <cstdio>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/text/comma_fields.h"
#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/kavro_qx_device.h"
#include "server/device/status_code_packing.h"
#include "server/log/debug_log.h"

namespace qxs {

int CKavroQxDevice::GetCachedReply(const std::string& command, BSTR* reply)
{
    const char* code = nullptr;
    const std::string* text = m_Cache.Find(command, &code, true);
    if (!text) return 0;
    const std::string line = std::string("Use Mem Cash[") + code + ": " + *text + "]";
    WriteDebugLog("GetStringData", line.c_str(), 0, m_nDeviceNumber);
    if (reply) {
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(*text);
    }
    return 1;
}

void CKavroQxDevice::StoreCachedReply(const std::string& command, const std::string& reply)
{
    m_Cache.Store(command, reply, ChangesMarked());
}

// Without the hub's change marks (status byte 2 bit 1) no page tells of a setting changed at the
// controller: a reply kept then answers no client, and every read goes to the controller.
bool CKavroQxDevice::ChangesMarked() const
{
    if (m_StatusPage[0] == 0x40) return (m_StatusPage[2] & 0x02) != 0;
    // The first status read builds its page from reads, without byte 2. Until a page of the
    // controller's is kept, the last one read says it; before any, a reply is kept as answering,
    // and the first page drops it when it marks the setting changed, or unmarks all when it
    // carries no marks.
    return m_nPageMarks != 0;
}

void CKavroQxDevice::InvalidateCache(const std::string& command)
{
    Each(m_Roles.reads, &AnsweredReads::OnCacheDropped, command);
    m_Cache.Invalidate(command);
}

void CKavroQxDevice::DropMarkedSettings(const BYTE* page)
{
    if (page[0] != 0x40) return;
    m_nPageMarks = (page[2] & 0x02) != 0 ? 1 : 0;
    if (!(page[2] & 0x02)) m_Cache.Unmark();
    for (const char* text : StatusPageDropTexts(page)) InvalidateCache(text);
}

bool CKavroQxDevice::IsCachedCommand(const char* command, const char* code)
{
    return qxs::IsCachedCommand(command ? command : "", code ? code : "");
}

HRESULT CKavroQxDevice::QueryStatusCode(const char* command, BYTE* image)
{
    if (!image || !command || !*command) return S_OK;
    CComBSTR reply("0");
    const HRESULT hr = GetString(CComBSTR(command), &reply);
    if (hr == S_OK) PackStatusCode(command, kp::bstr::ToUtf8(reply), image);
    return hr;
}

int CKavroQxDevice::GetTurretCode(const char* code)
{
    std::string upper = code ? code : "";
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    const bool cassette = upper.find("19A3") != std::string::npos || upper.find("19A4") != std::string::npos;
    const bool shutter = upper.find("19B1") != std::string::npos || upper.find("19B2") != std::string::npos;
    CComBSTR reply;
    if (shutter) reply = "0,0";
    else if (cassette) reply = "1,2,3,4,5,6";
    const HRESULT hr = GetString(CComBSTR(upper.c_str()), &reply);
    const std::string text = reply ? kp::bstr::ToUtf8(reply) : std::string();
    if (FAILED(hr)) return 0;
    if (cassette) {
        // The first of six positions whose field is 1; a short reply's last field stands for
        // the positions after it.
        const std::vector<std::string> fields = kp::text::FirstCommaFields(text, 6);
        for (size_t i = 0; i < fields.size(); ++i)
            if (ParseNumber(fields[i].c_str()) == 1) return int(i) + 1;
        return 0;
    }
    if (shutter) return text.find(',') != std::string::npos ? ParseNumber(text.c_str()) : 0;
    return 0;
}

}  // namespace qxs
