/*
 * Reads and writes lists of numbered records in an INI section, one key per record number. Both
 * public readers go through one template that takes a parser and a placeholder function, so
 * elements and filters share the same walk over the keys. The writers store only the records from
 * 300 up; lower ones are read but not saved here. A field that does not fit is replaced by dashes
 * instead of failing the read, so the readers return nothing.
 */
#include "simulator/settings/element_list_settings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/comma_fields.h"
#include "simulator/settings/ini_fields.h"
#include "simulator/settings/setting_file_access.h"
#include "simulator/settings/text_field.h"

namespace {
constexpr char kElementNamePlaceholder[] = "---------";
constexpr char kCodePlaceholder[] = "-----";
constexpr int kCatalogue = 300;

// Pads to three digits, so 7 gives "007" and 300 stays "300". Readers and writers share this form;
// changing it would orphan the keys already in a file.
std::string ElementRecordKey(int number) {
    char key[16];
    std::snprintf(key, sizeof key, "%03d", number);
    return key;
}

// The value of a record; false when the key is missing or empty.
bool ReadRecord(const char* file, const char* section, int number, char (&text)[120]) {
    return CSettingFileAccess::ReadString(file, section, ElementRecordKey(number).c_str(), sizeof text, text) == 0;
}

// "name,code,": a field missing or too long takes its placeholder.
void ParseElement(const char* text, ElementRecord& r) {
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 2);
    const std::string name = fields.size() >= 1 ? fields[0] : std::string();
    const std::string code = fields.size() >= 2 ? fields[1] : std::string();
    // A name of 11 characters becomes the dashes; it is not cut to 10.
    qx::SetTextField(r.Name, !name.empty() && name.size() <= 10 ? name : kElementNamePlaceholder);
    qx::SetTextField(r.Code, !code.empty() && code.size() <= kElementCodeChars ? code : kCodePlaceholder);
}

// The whole value is the name, commas and all.
void ParseFilter(const char* text, FilterRecord& r) {
    const std::string name(text);
    // There is no empty test here because ReadList calls the parser only after ReadRecord has
    // accepted a non-empty value.
    qx::SetTextField(r.Name, name.size() <= kFilterNameChars ? name : kElementNamePlaceholder);
}

// The two ranges treat a gap differently. If key 042 is missing, records 0 to 41 are filled and
// the catalogue loop stops, whereas a missing 303 gets placeholders and the loop goes on to 304.
template <typename Record, typename Parse, typename Placeholder>
void ReadList(const char* file, const char* section, Record (&records)[kElementRecords], Parse parse,
              Placeholder placeholder) {
    char text[120];
    for (int i = 0; i < kCatalogue; ++i) {
        if (!ReadRecord(file, section, i, text)) {
            break;
        }
        records[i].Number = i;
        parse(text, records[i]);
    }
    for (int i = kCatalogue; i < kElementRecords; ++i) {
        if (ReadRecord(file, section, i, text)) {
            parse(text, records[i]);
        } else {
            placeholder(records[i]);
        }
        // Set on both branches, since neither the parsers nor the placeholder functions touch
        // Number.
        records[i].Number = i;
    }
}
}  // namespace

void SetElementPlaceholder(ElementRecord& r) {
    qx::SetTextField(r.Name, kElementNamePlaceholder);
    qx::SetTextField(r.Code, kCodePlaceholder);
}

void SetFilterPlaceholder(FilterRecord& r) { qx::SetTextField(r.Name, kElementNamePlaceholder); }

void ReadElementList(const char* file, const char* section, ElementRecord (&records)[kElementRecords]) {
    ReadList(file, section, records, ParseElement, SetElementPlaceholder);
}

void ReadFilterList(const char* file, const char* section, FilterRecord (&records)[kElementRecords]) {
    ReadList(file, section, records, ParseFilter, SetFilterPlaceholder);
}

// Writes the form ParseElement takes apart, comma at the end included. Entries stored before a
// failed write are not undone.
int WriteElementCustomRecords(const char* file, const char* section, const ElementRecord (&records)[kElementRecords]) {
    for (int i = kCatalogue; i < kElementRecords; ++i) {
        const std::string text = qx::TextOf(records[i].Name) + "," + qx::TextOf(records[i].Code) + ",";
        if (CSettingFileAccess::WriteString(file, section, ElementRecordKey(i).c_str(), text.c_str()) != 0) {
            return 1;
        }
    }
    return 0;
}

// No comma is added, because ParseFilter would take it as part of the name.
int WriteFilterCustomRecords(const char* file, const char* section, const FilterRecord (&records)[kElementRecords]) {
    for (int i = kCatalogue; i < kElementRecords; ++i) {
        if (CSettingFileAccess::WriteString(file, section, ElementRecordKey(i).c_str(), qx::TextOf(records[i].Name).c_str()) !=
            0) {
            return 1;
        }
    }
    return 0;
}
