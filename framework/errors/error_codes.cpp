#include "framework/errors/error_codes.h"

#include <cstdlib>
#include <string>

namespace qxs {

HRESULT ControllerErrorCode(std::string_view number)
{
    static constexpr EnumKavroQxSError kByNumber[] = {
        QXS_ERROR_INVALIDCMD,  QXS_ERROR_INVALIDARG,   QXS_ERROR_PORTTIMEOUT, QXS_ERROR_OVERFLOW,
        QXS_ERROR_NOACCESSORY, QXS_ERROR_SENDOVERFLOW, QXS_ERROR_UNSAFE,
    };
    // Read like atoi: leading blanks, a sign, digits up to the first other character.
    std::string text(number);
    char* end = nullptr;
    auto n = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() && n >= 1 && n <= 7) return Internal(kByNumber[n - 1]);
    return Internal(QXS_ERROR_DEVICE);
}

}  // namespace qxs
