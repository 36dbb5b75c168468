/*
 * Shows the error simulation values of the command table as fixed-column lines and takes edited
 * lines back into it. The base class calls BuildLines to fill the list, CheckFields before it
 * accepts an edit, StoreLine for each line on saving and FieldsDiffer to detect unsaved input.
 * BuildLines, StoreLine and FieldsDiffer depend on the columns or the field order in
 * ErrorProbabilityLayout.
 */
#include "simulator/gui/pages/dmyset_list_pages.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kErrorProbabilityCaption = "Qx Dummy";
// The last column sets the length: 52 + 3 = 55.
constexpr int kErrorProbabilityLineLength = 55;

ListLayout ErrorProbabilityLayout()
{
    return ListLayout{IDC_ERROR_LIST,
                      kErrorProbabilityLineLength,
                      {{IDC_LIST_COMMAND, 0, 2}, {IDC_LIST_UNIT, 14, 2}},
                      {{IDC_ERR_PROBABILITY, 26, 3}, {IDC_ERR_ID, 39, 2}, {IDC_ERR_VALUE, 52, 3}},
                      IDC_LIST_SAVE,
                      true,
                      false,
                      MB_ICONERROR,
                      "Error Probability have been saved."};
}

}  // namespace

CDlgDmysetError::CDlgDmysetError(GuiContext& context) : CDmysetListDialog(context, ErrorProbabilityLayout()) {}

std::vector<std::string> CDlgDmysetError::BuildLines(const CDummyData& data) const
{
    std::vector<std::string> lines;
    for (const CommandInfoRow& r : data.CommandInfo) {
        // The first row without a command or unit ends the list. No row is skipped, so line number
        // and table row stay equal, which StoreLine needs for its index.
        if (r.Command == 0 || r.Unit == 0 || lines.size() == 256) break;
        std::string line = Blank(kErrorProbabilityLineLength);
        char text[16];
        std::snprintf(text, sizeof text, "%02X", unsigned(r.Command));
        Put(line, 0, 2, text);
        // Pads with a blank, so unit 5 shows as " 5", while the command above gets a leading zero.
        std::snprintf(text, sizeof text, "%2X", unsigned(r.Unit));
        Put(line, 14, 2, text);
        std::snprintf(text, sizeof text, "%d", r.ErrorProbability);
        Put(line, 26, 3, text);
        std::snprintf(text, sizeof text, "%d", r.ErrorCode);
        Put(line, 39, 2, text);
        std::snprintf(text, sizeof text, "%d", r.ErrorValue);
        Put(line, 52, 3, text);
        lines.push_back(line);
    }
    return lines;
}

// An error id indexes the ten error codes a command may answer with (0 to 9); the settings
// loader refuses a row with a larger one.
bool CDlgDmysetError::CheckFields()
{
    // chars is one more than the column width, so "1000" is read whole and fails the limit of 100
    // instead of passing as "100".
    struct Field {
        int id;
        int chars;
        unsigned highest;
        const char* message;
    };
    static constexpr Field kFields[] = {
        {IDC_ERR_PROBABILITY, 4, 100, "Please input data between 0-100."},
        {IDC_ERR_ID, 3, 9, "Please input data between 0-9."},
        {IDC_ERR_VALUE, 4, 100, "Please input data between 0-100."},
    };
    std::string texts[3];
    // All three texts must pass the number test before the first range is tested, so a non-number
    // in the last field is reported ahead of a too large first one.
    for (int i = 0; i < 3; ++i) {
        texts[i] = FieldText(kFields[i].id, kFields[i].chars);
        if (texts[i].empty() || CCommonProcess::CheckNumberText(texts[i].c_str(), 1) != 0) {
            MessageBoxA(m_hWnd, kFields[i].message, kErrorProbabilityCaption, MB_OK | MB_ICONERROR);
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        // The cast turns a negative number into a very large one, so one comparison covers both
        // ends: -1 becomes 4294967295.
        if (unsigned(kp::text::ReadCInt(texts[i])) > kFields[i].highest) {
            MessageBoxA(m_hWnd, kFields[i].message, kErrorProbabilityCaption, MB_OK | MB_ICONERROR);
            return false;
        }
    }
    return true;
}

void CDlgDmysetError::StoreLine(CDummyData& data, int row, const std::string& line) const
{
    if (row < 0 || row >= kCommandInfoRows) return;
    CommandInfoRow& r = data.CommandInfo[row];
    r.ErrorProbability = kp::text::ReadCInt(Column(line, 26, 3));
    r.ErrorCode = kp::text::ReadCInt(Column(line, 39, 2));
    r.ErrorValue = kp::text::ReadCInt(Column(line, 52, 3));
}

bool CDlgDmysetError::FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const
{
    if (row < 0 || row >= kCommandInfoRows) return false;
    const CommandInfoRow& r = data.CommandInfo[row];
    // The indexes follow the order of the layout's edit columns: probability, error id, value.
    return kp::text::ReadCInt(fields[0]) != r.ErrorProbability || kp::text::ReadCInt(fields[1]) != r.ErrorCode ||
           kp::text::ReadCInt(fields[2]) != r.ErrorValue;
}

// Clear writes 0 to all three edit columns, a value within each range in CheckFields.
std::vector<ListColumn> CDlgDmysetError::ClearedColumns() const { return ErrorProbabilityLayout().edits; }
