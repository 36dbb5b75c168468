/*
 * Cuts text at commas by walking a start position from one comma to the next. The functions differ
 * in what they do with the text after the last comma and with too few fields. Those returning
 * strings copy their fields, while AfterComma returns a view into the caller's text.
 */
#include "platform/text/comma_fields.h"

namespace kp::text {

std::vector<std::string> SplitAtCommas(std::string_view text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            // After a trailing comma start equals the text's size, and substr gives the last,
            // empty field: "a," becomes "a" and "".
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::vector<std::string> FirstCommaFields(std::string_view text, size_t count)
{
    std::vector<std::string> fields = SplitAtCommas(text);
    // SplitAtCommas returns at least one field, so back() below is valid; a count of 0 empties the
    // list and skips that loop.
    if (fields.size() > count) fields.resize(count);
    while (fields.size() < count) fields.push_back(fields.back());
    return fields;
}

std::vector<std::string> CommaEndedFields(std::string_view text, size_t maxFields)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < maxFields) {
        const size_t comma = text.find(',', start);
        // The unended rest is dropped: "a,b,c" gives "a" and "b".
        if (comma == std::string_view::npos) break;
        fields.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

std::optional<std::string_view> AfterComma(std::string_view text, size_t n)
{
    size_t from = 0;
    // With n = 0 the whole text comes back; "a,b,c" with n = 2 gives "c".
    for (size_t i = 0; i < n; ++i) {
        const size_t comma = text.find(',', from);
        if (comma == std::string_view::npos) return std::nullopt;
        from = comma + 1;
    }
    return text.substr(from);
}

}  // namespace kp::text
