/*
 * Turns comma-ended number lists from ini values into int32_t arrays and back. A bad field costs
 * only its own position, which takes the rule's fallback while its neighbours are still read.
 */
#include "simulator/settings/number_lists.h"

#include <vector>

#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/ini_fields.h"

namespace qx {

void ReadNumberList(const char* file, const char* section, const char* key, const char* defaultText,
                    const NumberListRule& rule, int32_t* values, int n) {
    const std::vector<std::string> fields =
        kp::text::CommaEndedFields(ReadListText(file, section, key, defaultText), static_cast<size_t>(n));
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        int32_t value = rule.fallback;
        // Matched as text, ahead of the plain-number test and the upper limit. With max 400000 and
        // fallback 0, "-1,500000,7," gives -1, 0, 7.
        if (rule.acceptMinusOne && field == "-1") {
            value = -1;
        } else if (IsPlainNumber(field, 10)) {
            const int32_t parsed = kp::text::ReadBare32(field);
            if (parsed <= rule.max) {
                value = parsed;
            }
        }
        values[i] = value;
    }
}

std::string NumberListText(const int32_t* values, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += std::to_string(values[i]) + ",";
    }
    return text;
}

}  // namespace qx
