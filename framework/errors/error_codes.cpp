#include "framework/errors/error_codes.h"

#include <cstdlib>
#include <string>

#include "platform/text/c_numbers.h"

namespace qxs {

HRESULT ControllerErrorCode(std::string_view number)
{
    static constexpr EnumKavroQxSError kByNumber[] = {
        QXS_ERROR_INVALIDCMD,  QXS_ERROR_INVALIDARG,   QXS_ERROR_PORTTIMEOUT, QXS_ERROR_OVERFLOW,
        QXS_ERROR_NOACCESSORY, QXS_ERROR_SENDOVERFLOW, QXS_ERROR_UNSAFE,
    };
    // Read like atoi: leading blanks, a sign, digits up to the first other character.
    size_t used = 0;
    const int64_t n = kp::text::ReadCLong(number, 10, &used);
    if (used != 0 && n >= 1 && n <= 7) return Internal(kByNumber[n - 1]);
    return Internal(QXS_ERROR_DEVICE);
}

}  // namespace qxs
