/*
 * Formats the stored error codes as list lines and parses edited lines back, for the list page
 * base class that runs the list box, the focus handling and the saving. BuildLines and StoreLine
 * must agree on the columns in ErrorCodeLayout, since an edit waits in the line text until it is
 * saved. Codes are written and read in hexadecimal.
 */
#include "simulator/gui/pages/dmyset_list_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/c_numbers.h"
#include "platform/text/characters.h"

namespace {

using namespace qxgui;

constexpr const char* kErrorCodeCaption = "Qx Dummy";
// The notes column ends the line: 27 + 512 = 539.
constexpr int kErrorCodeLineLength = 539;

ListLayout ErrorCodeLayout()
{
    return ListLayout{IDC_VERSION_LIST,
                      kErrorCodeLineLength,
                      {{IDC_CODE_ERROR_ID, 0, 2}, {IDC_CODE_NOTES, 27, 512}},
                      {{IDC_ERR_ID, 12, 2}},
                      IDC_CODE_SAVE,
                      false,
                      false,
                      MB_ICONERROR,
                      "Error Code settings have saved."};
}

int HexValue(const std::string& text) { return int(kp::text::ReadCLong(text, 16)); }

}  // namespace

CDlgDmysetErrorCode::CDlgDmysetErrorCode(GuiContext& context) : CDmysetListDialog(context, ErrorCodeLayout()) {}

std::vector<std::string> CDlgDmysetErrorCode::BuildLines(const CDummyData& data) const
{
    std::vector<std::string> lines;
    for (int i = 0; i < kErrorCodeRows; ++i) {
        std::string line = Blank(kErrorCodeLineLength);
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        Put(line, 0, 2, text);
        std::snprintf(text, sizeof text, "%X", unsigned(data.ErrorCodes[i].Code));
        Put(line, 12, 2, text);
        // strnlen stops at 511 characters, so notes without a terminator are not read past that
        // point.
        Put(line, 27, 512, std::string(data.ErrorCodes[i].Notes, strnlen(data.ErrorCodes[i].Notes, 511)));
        lines.push_back(line);
    }
    return lines;
}

bool CDlgDmysetErrorCode::CheckFields()
{
    // Reads one character more than the column holds, so "010" arrives with three characters and
    // is refused instead of being cut to "01".
    const std::string text = FieldText(IDC_ERR_ID, 3);
    bool ok = !text.empty() && text.size() <= 2;
    for (char c : text) ok = ok && kp::text::IsHexDigit(c);
    if (ok && HexValue(text) <= 9) return true;
    MessageBoxA(m_hWnd, "Please input data between 0000\xEF\xBD\x9E" "0009.", kErrorCodeCaption, MB_OK | MB_ICONERROR);
    return false;
}

void CDlgDmysetErrorCode::StoreLine(CDummyData& data, int row, const std::string& line) const
{
    if (row < 0 || row >= kErrorCodeRows) return;
    // Only the code is stored; row number and notes are display columns.
    data.ErrorCodes[row].Code = uint16_t(HexValue(Column(line, 12, 2)));
}

bool CDlgDmysetErrorCode::FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const
{
    if (row < 0 || row >= kErrorCodeRows) return false;
    // Compares numbers, so "03" equals a stored 3.
    return HexValue(fields[0]) != data.ErrorCodes[row].Code;
}

std::vector<ListColumn> CDlgDmysetErrorCode::ClearedColumns() const { return ErrorCodeLayout().edits; }
