/*
 * Converts an objective's record between its comma-separated text and ObjectiveData. Parsing and
 * the full record must agree on field order and number base, because what FullObjectiveRecord
 * writes is what ParseObjectiveRecord expects to read. The short record is written only, with its
 * integers in decimal.
 */
#include "client/elements/objective_base.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace kavroqx {
namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A numeric field holding a minus sign anywhere reads as 0.
LONG ObjectiveHex(const std::string& field)
{
    if (field.find('-') != std::string::npos) return 0;
    // Base 16, so "3C" gives 60.
    return LONG(kp::text::ReadCUnsigned(field, 16));
}

double Fraction(const std::string& field)
{
    if (field.find('-') != std::string::npos) return 0;
    return kp::text::ReadCDouble(field);
}

bool IsEmptyProductCode(const std::string& code)
{
    return code.find("--------") != std::string::npos || (!code.empty() && code[0] == ' ');
}

}  // namespace

// The record owns its BSTRs, so they are freed before the assignment drops the pointers.
// SysFreeString accepts null, so an already cleared record can be cleared again.
void CObjectiveData::Clear(ObjectiveData& data)
{
    ::SysFreeString(data.Description);
    ::SysFreeString(data.ProductCode);
    ::SysFreeString(data.SupportFirmVersion);
    data = ObjectiveData{};
}

void ParseObjectiveRecord(const std::string& text, ObjectiveData& data)
{
    const std::string trimmed = Trim(text);
    const std::vector<std::string> parts = kp::text::SplitAtCommas(trimmed);
    std::vector<std::string> fields;
    // Empty fields are skipped; the twelfth field is the whole rest.
    size_t commas = 0;
    // The counter also advances over empty fields, so it stays the number of commas passed, not of
    // fields kept. The last part is left out of the loop because it belongs to the rest.
    for (; fields.size() < 11 && commas + 1 < parts.size(); ++commas)
        if (!parts[commas].empty()) fields.push_back(parts[commas]);
    if (fields.size() < 11) return;
    // Eleven kept fields mean that the comma asked for exists, so the result can be dereferenced.
    const std::string rest(*kp::text::AfterComma(trimmed, commas));
    // Overwrites the text pointers without freeing them, which is why the record must be cleared
    // beforehand.
    data.ProductCode = kp::bstr::FromUtf8(fields[0]);
    data.ObjectiveModel = EnumObjectiveModel(ObjectiveHex(fields[1]));
    data.WorkingDistance = Fraction(fields[2]);
    data.WDType = ObjectiveHex(fields[3]);
    data.Usage = EnumObjectiveUsage(ObjectiveHex(fields[4]));
    data.Magnification = ObjectiveHex(fields[5]);
    data.NumericalAperture = Fraction(fields[6]);
    data.minNA = Fraction(fields[7]);
    data.ObjectiveType = EnumObjectiveType(ObjectiveHex(fields[8]));
    data.IsLyraEnabled = ObjectiveHex(fields[9]);
    data.Identifier = ObjectiveHex(fields[10]);
    data.SupportFirmVersion = kp::bstr::FromUtf8(rest);
}

std::string ShortObjectiveRecord(const ObjectiveFields& f)
{
    // The empty form keeps the same seven fields, so the field count doesn't depend on the product
    // code.
    if (IsEmptyProductCode(f.productCode)) return kp::text::FormatC("%s,0,0,0,0,0.00,0", f.productCode.c_str());
    return kp::text::FormatC("%s,%d,%d,%d,%d,%.2f,%d", f.productCode.c_str(), int(f.model), int(f.magnification), int(f.type),
                  int(f.lyra), f.numericalAperture, 0);
}

std::string FullObjectiveRecord(const ObjectiveFields& f)
{
    if (IsEmptyProductCode(f.productCode)) return kp::text::FormatC("%s,0,0.00,0,0,0,0.00,0.00,0,0,0,1", f.productCode.c_str());
    // Integers are hexadecimal here, unlike in the short record: magnification 60 is written as
    // "3C" here and as "60" there.
    return kp::text::FormatC("%s,%X,%.2f,%X,%X,%X,%.2f,%.2f,%X,%X,%X,%d", f.productCode.c_str(), unsigned(f.model),
                  f.workingDistance, unsigned(f.wdType), unsigned(f.usage), unsigned(f.magnification),
                  f.numericalAperture, f.minNA, unsigned(f.type), unsigned(f.lyra), unsigned(f.identifier), 1);
}

std::string ObjectiveSummary(const ObjectiveData& d)
{
    // Model 3, magnification 60, aperture 1.4, working distance 0.13 and type 2 give "3 60 1.40
    // 0.13 2".
    return kp::text::FormatC("%d %d %.2f %.2f %d", int(d.ObjectiveModel), int(d.Magnification), d.NumericalAperture,
                  d.WorkingDistance, int(d.ObjectiveType));
}

}  // namespace kavroqx
