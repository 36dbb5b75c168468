// CObjectiveBase: what the mounted and the database objective share: the objective's record
// as last read, and the record's two text forms. A database entry's text is the full record,
// twelve comma-separated fields:
//   product code, model (hex), working distance, WD type (hex), usage (hex), magnification
//   (hex), numerical aperture, minimum NA, type (hex), Lyra index (hex), identifier (hex),
//   support firmware version (the rest of the line; written as the constant 1).
// A write sends a short record first ("%s,%d,%d,%d,%d,%.2f,%d") and then the full one.
#pragma once

#include <string>

#include "idl/KavroQx.h"

namespace kavroqx {

// Owns one ObjectiveData and frees its three texts.
class CObjectiveData {
public:
    CObjectiveData() = default;
    CObjectiveData(const CObjectiveData&) = delete;
    CObjectiveData& operator=(const CObjectiveData&) = delete;
    ~CObjectiveData() { Clear(m_data); }

    ObjectiveData& get() { return m_data; }
    const ObjectiveData& get() const { return m_data; }

    // Frees the record's texts and zeroes every field.
    static void Clear(ObjectiveData& data);

private:
    ObjectiveData m_data{};
};

// The record's fields as SetObjectiveData takes them.
struct ObjectiveFields {
    std::string productCode;
    LONG model = 0;
    LONG type = 0;
    LONG magnification = 0;
    double workingDistance = 0;
    double numericalAperture = 0;
    LONG lyra = 0;
    LONG usage = 0;
    LONG identifier = 0;
    double minNA = 0;
    LONG wdType = 0;
};

// Fills a cleared record from an entry's text; under twelve fields leave it cleared.
void ParseObjectiveRecord(const std::string& text, ObjectiveData& data);

// The short and the full record written for these fields; an empty product code ("--------"
// in it, or a leading blank) writes the empty records.
std::string ShortObjectiveRecord(const ObjectiveFields& fields);
std::string FullObjectiveRecord(const ObjectiveFields& fields);

// "%d %d %.2f %.2f %d": model, magnification, numerical aperture, working distance, type.
std::string ObjectiveSummary(const ObjectiveData& data);

}  // namespace kavroqx

class CObjectiveBase {
protected:
    kavroqx::CObjectiveData m_data;
    LONG m_lCachedCode = -1;      // the code the last refresh found mounted
    std::string m_strDeviceCode;  // the nosepiece unit handed down ("A0" or "A1")
};
