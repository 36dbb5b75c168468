/*
 * Lists the version, checksum and program name of the simulated CPUs and stores edited lines back
 * into the Versions records. BuildLines formats the records into fixed columns, CheckFields tests
 * the typed texts, StoreLine cuts a line back into its record, and FieldsDiffer compares the typed
 * texts with what is stored. The list row serves as the index into Versions, so lines and records
 * must keep the same order.
 */
#include "simulator/gui/pages/dmyset_list_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/c_numbers.h"
#include "platform/text/characters.h"

namespace {

using namespace qxgui;

constexpr const char* kVersionCaption = "Qx Dummy";
constexpr int kVersionLineLength = 53;

// The columns and widths repeat those in BuildLines and StoreLine; the program name at 45 with 8
// characters ends the line at 53.
ListLayout VersionLayout()
{
    return ListLayout{IDC_VERSION_LIST,
                      kVersionLineLength,
                      {{IDC_VER_DEVICE, 0, 2}},
                      {{IDC_VER_VERSION, 15, 6}, {IDC_VER_CHECKSUM, 30, 4}, {IDC_VER_PROGRAM, 45, 8}},
                      IDC_LIST_SAVE,
                      true,
                      true,
                      MB_ICONERROR,
                      "CPU version information have been saved."};
}

}  // namespace

CDlgDmysetVersion::CDlgDmysetVersion(GuiContext& context) : CDmysetListDialog(context, VersionLayout()) {}

std::vector<std::string> CDlgDmysetVersion::BuildLines(const CDummyData& data) const
{
    std::vector<std::string> lines;
    for (const FirmwareVersion& v : data.Versions) {
        // An index out of range ends the list. Skipping the record instead would shift later rows
        // away from their place in Versions.
        if (v.Index >= kFirmwareRecords) break;
        std::string line = Blank(kVersionLineLength);
        char text[16];
        std::snprintf(text, sizeof text, "%02X", unsigned(v.Index));
        Put(line, 0, 2, text);
        // strnlen stops after six characters, so a text without a terminator within them is still
        // read within bounds.
        Put(line, 15, 6, std::string(v.Version, strnlen(v.Version, 6)));
        std::snprintf(text, sizeof text, "%04X", unsigned(v.Checksum));
        Put(line, 30, 4, text);
        Put(line, 45, 8, std::string(v.ProgramName, strnlen(v.ProgramName, 8)));
        lines.push_back(line);
    }
    return lines;
}

// The stored record is comma separated and an empty field loads as its default, so a comma or
// an empty text would not come back as typed.
bool CDlgDmysetVersion::CheckFields()
{
    auto fail = [this](int id, const char* message) {
        MessageBoxA(m_hWnd, message, kVersionCaption, MB_OK | MB_ICONINFORMATION);
        ::SetFocus(GetDlgItem(id));
        return false;
    };
    // Asks for one character more than the limit, so that a seven-character text is seen as too
    // long.
    const std::string version = FieldText(IDC_VER_VERSION, 7);
    if (version.empty() || version.size() > 6 || version.find(',') != std::string::npos)
        return fail(IDC_VER_VERSION, "Please input data within 0-6 characters.");
    const std::string checksum = FieldText(IDC_VER_CHECKSUM, 5);
    // Exactly four digits are needed: 00FF passes, FF does not.
    bool hex = checksum.size() == 4;
    for (char c : checksum) hex = hex && kp::text::IsHexDigit(c);
    if (!hex) return fail(IDC_VER_CHECKSUM, "Please input data within 0000-FFFF.");
    const std::string name = FieldText(IDC_VER_PROGRAM, 9);
    if (name.empty() || name.size() > 8 || name.find(',') != std::string::npos)
        return fail(IDC_VER_PROGRAM, "Please input data within 0-8 characters.");
    return true;
}

void CDlgDmysetVersion::StoreLine(CDummyData& data, int row, const std::string& line) const
{
    if (row < 0 || row >= kFirmwareRecords) return;
    FirmwareVersion& v = data.Versions[row];
    std::snprintf(v.Version, sizeof v.Version, "%s", Column(line, 15, 6).c_str());
    // Four hex digits give at most FFFF, so the cast to 16 bits loses nothing.
    v.Checksum = uint16_t(kp::text::ReadCUnsigned(Column(line, 30, 4), 16));
    std::snprintf(v.ProgramName, sizeof v.ProgramName, "%s", Column(line, 45, 8).c_str());
}

bool CDlgDmysetVersion::FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const
{
    if (row < 0 || row >= kFirmwareRecords) return false;
    const FirmwareVersion& v = data.Versions[row];
    // Texts are compared as stored, but the checksum as a number: 00ff equals a stored 0x00FF.
    return fields[0] != std::string(v.Version, strnlen(v.Version, 6)) ||
           kp::text::ReadCUnsigned(fields[1], 16) != v.Checksum ||
           fields[2] != std::string(v.ProgramName, strnlen(v.ProgramName, 8));
}
