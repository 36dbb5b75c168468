/*
 * Turns parameter values held in VARIANTs into text for display. A value can first go through
 * ApplyDisplayTransform, whose scaled results are VT_R8, the one type for which DisplayText looks
 * at a format or an increment. DisplayText hands a format to the formatter unchecked, so it must
 * have passed IsDoubleFormat before. Decimals take their own path, adding up digit strings,
 * because a double cannot hold all their digits.
 */
#include "client/param/param_display.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/date_text.h"
#include "platform/module/format_message.h"
#include "platform/text/c_locale.h"

namespace {

// Adds two unsigned digit strings of equal length (right-aligned, blanks as zeros).
std::string AddColumns(const std::string& a, const std::string& b)
{
    // Works from the right like addition on paper. A carry out of the leftmost column is dropped,
    // so the strings must be wide enough for the sum.
    std::string sum(a.size(), ' ');
    int carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        int da = a[i] == ' ' ? 0 : a[i] - '0';
        int db = b[i] == ' ' ? 0 : b[i] - '0';
        int d = da + db + carry;
        carry = d / 10;
        sum[i] = char('0' + d % 10);
    }
    return sum;
}

}  // namespace

bool IsNumericParamType(VARTYPE vt)
{
    // The type must match exactly: a value with VT_BYREF or VT_ARRAY set is not numeric here, nor
    // are VT_BOOL, VT_DATE and VT_DECIMAL.
    switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

HRESULT ApplyDisplayTransform(const VARIANT& in, double scale, double offset, VARIANT* out)
{
    // Overwrites the output without freeing what it held, so pass an empty VARIANT, and never the
    // input itself. The caller clears the result, which may own a copied string.
    VariantInit(out);
    if (scale == 0.0) return VariantCopy(out, &in);
    double v;
    switch (in.vt) {
    case VT_I2: v = in.iVal; break;
    case VT_I4: v = in.lVal; break;
    case VT_INT: v = in.intVal; break;
    case VT_R4: v = in.fltVal; break;
    case VT_R8: v = in.dblVal; break;
    case VT_I1: v = in.cVal; break;
    case VT_UI1: v = in.bVal; break;
    case VT_UI2: v = in.uiVal; break;
    case VT_UI4: v = in.ulVal; break;
    case VT_UINT: v = in.uintVal; break;
    // 64-bit integers beyond 2^53 are rounded to the nearest double here.
    case VT_I8: v = double(in.llVal); break;
    case VT_UI8: v = double(in.ullVal); break;
    default: return VariantCopy(out, &in);
    }
    out->vt = VT_R8;
    // With scale 0.5 and offset 2, a VT_I4 of 10 becomes the VT_R8 7.0.
    out->dblVal = v * scale + offset;
    return S_OK;
}

std::string DecimalText(const DECIMAL& value)
{
    // Each 32-bit word times its power of two is exact as a double, and so is its printed text.
    std::string hi = kp::text::FormatC("%30.0f", double(value.Hi32) * 18446744073709551616.0);
    // The 30 columns are enough: the largest 96-bit number has 29 digits, so no carry is lost.
    // Mid32 = 1 and Lo32 = 5 add up to 4294967301.
    std::string mid = kp::text::FormatC("%30.0f", double(value.Mid32) * 4294967296.0);
    std::string lo = kp::text::FormatC("%30.0f", double(value.Lo32));
    std::string digits = AddColumns(AddColumns(hi, mid), lo);
    size_t first = digits.find_first_not_of(" 0");
    digits = first == std::string::npos ? "0" : digits.substr(first);
    size_t scale = value.scale;
    if (scale > 0) {
        // Pads with zeros so that one digit is left before the point: "5" with scale 3 becomes
        // "0005", then "0.005".
        if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
        digits.insert(digits.size() - scale, ".");
    }
    if (value.sign) digits.insert(0, "-");
    return digits;
}

std::string DisplayText(const VARIANT& value, const std::string& format, const VARIANT* increment)
{
    switch (value.vt) {
    case VT_I2: return kp::text::FormatC("%hd", value.iVal);
    case VT_I4: return kp::text::FormatC("%d", int(value.lVal));
    case VT_R4: return kp::text::FormatC("%f", double(value.fltVal));
    case VT_R8:
        if (!format.empty()) return kp::text::FormatC(format.c_str(), value.dblVal);
        // The limit keeps zero away from log10. An increment of 0.05 has a log10 of about -1.3,
        // cut to -1, which gives 2 decimals; 0.002 gives 3.
        if (increment && increment->vt == VT_R8 && std::fabs(increment->dblVal) > 1e-40) {
            int precision = 1 - int(std::trunc(std::log10(std::fabs(increment->dblVal))));
            return kp::text::FormatC("%.*f", precision, value.dblVal);
        }
        return kp::text::FormatC("%f", value.dblVal);
    // VT_CY is an integer count of ten-thousandths: 12500 shows as "$ 1.250000".
    case VT_CY: return kp::text::FormatC("$ %f", double(value.cyVal.int64) / 10000.0);
    case VT_DATE: {
        BSTR text = nullptr;
        if (FAILED(VarBstrFromDate(value.date, 0x400, VAR_DATEVALUEONLY, &text))) return {};
        std::string date = kp::text::ToUtf8(text);
        SysFreeString(text);
        return date;
    }
    case VT_BSTR: return value.bstrVal ? kp::text::ToUtf8(value.bstrVal) : std::string();
    case VT_DISPATCH: return "Dispatch pointer";
    case VT_ERROR: {
        char message[512];
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 DWORD(value.scode), 0, message, sizeof message, nullptr);
        // The buffer is filled only when n is above zero, so it must not be read otherwise.
        return kp::text::FormatC("Error %u: %s", unsigned(value.scode), n > 0 ? message : "unkown error\n");
    }
    case VT_BOOL: return value.boolVal ? "True" : "False";
    case VT_UNKNOWN: return "IUnknown pointer";
    case VT_DECIMAL: return DecimalText(value.decVal);
    case VT_I1: return kp::text::FormatC("%c", value.cVal);
    // Widened to print as a number, whereas VT_I1 above prints as a character: 65 gives "65" here
    // and "A" there.
    case VT_UI1: return kp::text::FormatC("%hu", static_cast<unsigned short>(value.bVal));
    case VT_UI2: return kp::text::FormatC("%hu", value.uiVal);
    case VT_UI4: return kp::text::FormatC("%u", unsigned(value.ulVal));
    case VT_I8: return kp::text::FormatC("%" PRId64, int64_t(value.llVal));
    case VT_UI8: return kp::text::FormatC("%" PRIu64, uint64_t(value.ullVal));
    case VT_INT: return kp::text::FormatC("%d", int(value.intVal));
    case VT_UINT: return kp::text::FormatC("%u", unsigned(value.uintVal));
    case VT_RECORD: return "Record";
    case VT_ARRAY: return "SafeArray pointer";
    default: return {};
    }
}

bool IsDoubleFormat(const std::string& format)
{
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        // Steps over the second percent sign, so "%%" neither counts as a conversion nor starts
        // one.
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        }
        if (i < format.size() && format[i] == 'l') ++i;
        // Also refuses a format that ends inside a conversion, such as "5 %", and a '*' width or
        // precision, which would take an extra int argument.
        if (i >= format.size() || !std::strchr("fFeEgGaA", format[i])) return false;
        ++conversions;
    }
    // "%5.2f mm" passes and "%f %f" does not. A format without a conversion passes too and shows
    // the same text for every value.
    return conversions <= 1;
}
