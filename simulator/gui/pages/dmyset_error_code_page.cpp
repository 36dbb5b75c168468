#include "simulator/gui/pages/dmyset_list_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qxgui;

constexpr const char* kCaption = "Qx Dummy";
constexpr int kLineLength = 539;

ListLayout Layout()
{
    return ListLayout{IDC_VERSION_LIST,
                      kLineLength,
                      {{IDC_CODE_ERROR_ID, 0, 2}, {IDC_CODE_NOTES, 27, 512}},
                      {{IDC_ERR_ID, 12, 2}},
                      IDC_CODE_SAVE,
                      false,
                      false,
                      MB_ICONERROR,
                      "Error Code settings have saved."};
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(const std::string& text) { return int(std::strtol(text.c_str(), nullptr, 16)); }

}  // namespace

CDlgDmysetErrorCode::CDlgDmysetErrorCode(GuiContext& context) : CDmysetListDialog(context, Layout()) {}

std::vector<std::string> CDlgDmysetErrorCode::BuildLines(const CDummyData& data) const
{
    std::vector<std::string> lines;
    for (int i = 0; i < kErrorCodeRows; ++i) {
        std::string line = Blank(kLineLength);
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        Put(line, 0, 2, text);
        std::snprintf(text, sizeof text, "%X", unsigned(data.ErrorCodes[i].Code));
        Put(line, 12, 2, text);
        Put(line, 27, 512, std::string(data.ErrorCodes[i].Notes, strnlen(data.ErrorCodes[i].Notes, 511)));
        lines.push_back(line);
    }
    return lines;
}

bool CDlgDmysetErrorCode::CheckFields()
{
    const std::string text = FieldText(IDC_ERR_ID, 3);
    bool ok = !text.empty() && text.size() <= 2;
    for (char c : text) ok = ok && IsHex(c);
    if (ok && HexValue(text) <= 9) return true;
    MessageBoxA(m_hWnd, "Please input data between 0000\xEF\xBD\x9E" "0009.", kCaption, MB_OK | MB_ICONERROR);
    return false;
}

void CDlgDmysetErrorCode::StoreLine(CDummyData& data, int row, const std::string& line) const
{
    if (row < 0 || row >= kErrorCodeRows) return;
    data.ErrorCodes[row].Code = uint16_t(HexValue(Column(line, 12, 2)));
}

bool CDlgDmysetErrorCode::FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const
{
    if (row < 0 || row >= kErrorCodeRows) return false;
    return HexValue(fields[0]) != data.ErrorCodes[row].Code;
}

std::vector<ListColumn> CDlgDmysetErrorCode::ClearedColumns() const { return Layout().edits; }
