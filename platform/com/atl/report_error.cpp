/*
 * Builds an error object from the given texts and makes it the calling thread's error information.
 * If creation fails, it returns silently and the thread's earlier information stays.
 */
#include "platform/com/atl/report_error.h"

#include "platform/com/automation/error_info.h"

namespace kp::atl {

void SetErrorInfoFor(const IID& iid, const char* source, LPCOLESTR description)
{
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)) || !create) return;
    std::u16string sourceText = kp::text::ToUtf16(source ? source : "");
    create->SetGUID(iid);
    create->SetSource(sourceText.data());
    create->SetDescription(const_cast<LPOLESTR>(description ? description : u""));
    create->SetHelpFile(const_cast<LPOLESTR>(u""));
    create->SetHelpContext(0);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        SetErrorInfo(0, info);
        // SetErrorInfo holds its own reference, so both local ones are released.
        info->Release();
    }
    create->Release();
}

}  // namespace kp::atl
