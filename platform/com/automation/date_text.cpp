/*
 * Converts between VT_DATE day counts and month/day/year text. Both directions go through a count
 * of days from 1970-01-01, shifted by kEpoch so that day 0 is 30 December 1899. The time of day is
 * the fraction, and before day 0 it adds to the magnitude instead of the value, which the
 * formatter and the parser must treat alike. VarBstrFromDate wraps the formatter and hands out a
 * BSTR.
 */
#include "platform/com/automation/date_text.h"

#include <cmath>
#include <cstdio>

#include "platform/base/bstr.h"

namespace kp::automation {

namespace {

constexpr double kMinDate = -657434.0;  // 1/1/100
constexpr double kMaxDate = 2958466.0;  // 1/1/10000, excluded

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years start in March here, so a leap day is the last day of its year and the month lengths
    // follow one formula: (153 * n + 2) / 5 gives 0, 31, 61, 92 days before March, April, May,
    // June.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year within the
    // 400-year era, 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

constexpr int64_t kEpoch = DaysFromCivil(1899, 12, 30);

unsigned DaysInMonth(int64_t y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads an unsigned decimal number of at most maxDigits digits.
bool ReadNumber(std::u16string_view s, size_t& i, unsigned maxDigits, unsigned& out)
{
    unsigned v = 0, n = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && n < maxDigits) {
        v = v * 10 + unsigned(s[i] - u'0');
        ++i;
        ++n;
    }
    out = v;
    // A digit left over after maxDigits is a failure, so "123" is not read as 12.
    return n > 0 && !(i < s.size() && s[i] >= u'0' && s[i] <= u'9');
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// NaN fails the comparison and so is not valid.
bool IsValidDate(DATE value) { return value >= kMinDate && value < kMaxDate; }

bool DateToText(DATE value, bool dateOnly, std::string& text)
{
    if (!IsValidDate(value)) return false;
    // A negative value counts days back from the epoch but its fraction still runs forward:
    // -1.25 is 29 December 1899, 06:00.
    double day = std::trunc(value);
    double fraction = std::fabs(value - day);
    int64_t seconds = int64_t(std::floor(fraction * 86400.0 + 0.5));
    int64_t days = int64_t(day);
    // Rounding to the nearest second can reach a full day: 2.9999999 gives 86400 seconds and
    // becomes day 3 at midnight, "1/2/1900".
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(kEpoch + days, y, m, d);
    char buf[64];
    if (dateOnly || seconds == 0)
        std::snprintf(buf, sizeof buf, "%u/%u/%d", m, d, int(y));
    else
        std::snprintf(buf, sizeof buf, "%u/%u/%d %02d:%02d:%02d", m, d, int(y), int(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
    text = buf;
    return true;
}

bool DateFromText(std::u16string_view s, DATE& value)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    unsigned m, d, y;
    if (!ReadNumber(s, i, 2, m) || i >= s.size() || s[i++] != u'/') return false;
    if (!ReadNumber(s, i, 2, d) || i >= s.size() || s[i++] != u'/') return false;
    if (!ReadNumber(s, i, 4, y)) return false;
    unsigned hh = 0, mm = 0, ss = 0;
    size_t save = i;
    while (i < s.size() && IsBlank(s[i])) ++i;
    // A time needs at least one blank after the year; blanks alone leave i at the end and mean
    // midnight.
    if (i < s.size() && i > save) {
        if (!ReadNumber(s, i, 2, hh) || i >= s.size() || s[i++] != u':') return false;
        if (!ReadNumber(s, i, 2, mm)) return false;
        if (i < s.size() && s[i] == u':') {
            ++i;
            if (!ReadNumber(s, i, 2, ss)) return false;
        }
        while (i < s.size() && IsBlank(s[i])) ++i;
    }
    if (i != s.size()) return false;
    // The month is checked before DaysInMonth uses it as an index. Years below 100 are refused,
    // not expanded.
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m) || hh > 23 || mm > 59 || ss > 59) return false;
    double days = double(DaysFromCivil(y, m, d) - kEpoch);
    double time = double(hh * 3600 + mm * 60 + ss) / 86400.0;
    // The mirror of DateToText: 12/29/1899 6:00 has days -1 and time 0.25, which gives -1.25.
    value = days >= 0 ? days + time : days - time;
    return true;
}

}  // namespace kp::automation

extern "C" KP_API HRESULT VarBstrFromDate(DATE dateIn, LCID, ULONG dwFlags, BSTR* pbstrOut)
{
    if (!pbstrOut) return E_POINTER;
    std::string text;
    if (!kp::automation::DateToText(dateIn, (dwFlags & VAR_DATEVALUEONLY) != 0, text)) return DISP_E_OVERFLOW;
    BSTR b = kp::bstr::FromUtf8(text);
    if (!b) return E_OUTOFMEMORY;
    *pbstrOut = b;
    return S_OK;
}
