#include "platform/com/runtime/prog_id.h"

#include <string>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/com/rpc/app_id.h"

extern "C" KP_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid)
{
    if (!progId || !clsid) return E_INVALIDARG;
    const std::u16string_view name(progId);
    // The identifier is one key name under HKCR, never a path to another key.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos)
        return CO_E_CLASSSTRING;
    std::string text;
    if (!kp::com::ReadClassesRootText(kp::text::ToUtf8(name) + "\\CLSID", nullptr, text)) return CO_E_CLASSSTRING;
    return CLSIDFromString(kp::text::ToUtf16(text).c_str(), clsid);
}
