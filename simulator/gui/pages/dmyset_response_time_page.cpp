/*
 * Turns the simulated commands' reply delays into fixed-width text lines and stores edited lines
 * back into CommandInfo. BuildLines makes the lines; OnShown, ReadFields and PutFields add the
 * count check box to the texts that the shared list code moves between the controls and a line.
 * StoreLine parses a line into the settings record, while FieldsDiffer compares the controls with
 * that record. Both take the list row as the CommandInfo index, so the two must stay the same
 * number.
 */
#include "simulator/gui/pages/dmyset_list_pages.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"

namespace {

using namespace qxgui;

constexpr const char* kResponseTimeCaption = "Qx Dummy";
constexpr int kResponseTimeLineLength = 74;
constexpr int kCountColumn = 71;

// Each triple is a control id, a start column and a width, and has to match the numbers in
// BuildLines and StoreLine. The count flag fills columns 71 to 73, which ends the line at 74.
ListLayout ResponseTimeLayout()
{
    return ListLayout{IDC_RESPONSE_LIST,
                      kResponseTimeLineLength,
                      {{IDC_LIST_COMMAND, 0, 2}, {IDC_LIST_UNIT, 14, 2}},
                      {{IDC_RESP_MAX, 26, 5}, {IDC_RESP_MIN, 49, 5}},
                      IDC_LIST_SAVE,
                      true,
                      false,
                      MB_ICONINFORMATION,
                      "Response Time settings haved been saved."};
}

}  // namespace

CDlgDmysetResponseTime::CDlgDmysetResponseTime(GuiContext& context) : CDmysetListDialog(context, ResponseTimeLayout()) {}

std::vector<std::string> CDlgDmysetResponseTime::BuildLines(const CDummyData& data) const
{
    std::vector<std::string> lines;
    for (const CommandInfoRow& r : data.CommandInfo) {
        // Stops at the first unused row instead of skipping it, so line n comes from
        // CommandInfo[n].
        if (r.Command == 0 || r.Unit == 0 || lines.size() == 256) break;
        std::string line = Blank(kResponseTimeLineLength);
        char text[16];
        std::snprintf(text, sizeof text, "%02X", unsigned(r.Command));
        Put(line, 0, 2, text);
        std::snprintf(text, sizeof text, "%2X", unsigned(r.Unit));
        Put(line, 14, 2, text);
        std::snprintf(text, sizeof text, "%d", r.MaxResponseTime);
        Put(line, 26, 5, text);
        std::snprintf(text, sizeof text, "%d", r.MinResponseTime);
        Put(line, 49, 5, text);
        Put(line, kCountColumn, 3, r.IsCountValue == 1 ? "Yes" : "No");
        lines.push_back(line);
    }
    return lines;
}

bool CDlgDmysetResponseTime::CheckFields()
{
    const std::string maximum = FieldText(IDC_RESP_MAX, 6), minimum = FieldText(IDC_RESP_MIN, 6);
    for (const std::string* t : {&maximum, &minimum}) {
        // The unsigned cast also refuses negatives: -1 becomes 4294967295, which is above 60000.
        if (t->empty() || CCommonProcess::CheckNumberText(t->c_str(), 1) != 0 || unsigned(kp::text::ReadCInt(t->c_str())) > 60000) {
            MessageBoxA(m_hWnd, "Please input data between 0-60000.", kResponseTimeCaption, MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    // Equal delays pass: 100 with 100 is accepted, a maximum of 100 with a minimum of 101 is not.
    if (kp::text::ReadCInt(maximum) < kp::text::ReadCInt(minimum)) {
        MessageBoxA(m_hWnd, "MinResponse Time should be less than MaxResponse Time.", kResponseTimeCaption, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return true;
}

void CDlgDmysetResponseTime::StoreLine(CDummyData& data, int row, const std::string& line) const
{
    if (row < 0 || row >= kCommandInfoRows) return;
    CommandInfoRow& r = data.CommandInfo[row];
    r.MaxResponseTime = kp::text::ReadCInt(Column(line, 26, 5));
    r.MinResponseTime = kp::text::ReadCInt(Column(line, 49, 5));
    r.IsCountValue = Column(line, kCountColumn, 3) == "Yes" ? 1 : 0;
}

std::vector<std::string> CDlgDmysetResponseTime::ReadFields() const
{
    std::vector<std::string> fields = CDmysetListPage::ReadFields();
    // FieldsDiffer reads this as fields[2], after the maximum and the minimum.
    fields.push_back(IsDlgButtonChecked(IDC_RESP_COUNT) == BST_CHECKED ? "1" : "0");
    return fields;
}

bool CDlgDmysetResponseTime::FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const
{
    if (row < 0 || row >= kCommandInfoRows) return false;
    const CommandInfoRow& r = data.CommandInfo[row];
    return kp::text::ReadCInt(fields[0]) != r.MaxResponseTime || kp::text::ReadCInt(fields[1]) != r.MinResponseTime ||
           kp::text::ReadCInt(fields[2]) != r.IsCountValue;
}

void CDlgDmysetResponseTime::PutFields(std::string& line)
{
    CDmysetListPage::PutFields(line);
    // The space after No overwrites the s that an earlier Yes left in the third column.
    Put(line, kCountColumn, 3, IsDlgButtonChecked(IDC_RESP_COUNT) == BST_CHECKED ? "Yes" : "No ");
}

void CDlgDmysetResponseTime::OnShown(const std::string& line)
{
    CheckDlgButton(IDC_RESP_COUNT, Column(line, kCountColumn, 3) == "Yes" ? BST_CHECKED : BST_UNCHECKED);
}

bool CDlgDmysetResponseTime::Command(int id, UINT code)
{
    if (id == IDC_RESP_COUNT && code == BN_CLICKED) {
        // The check box is not among the layout's fields, so its click is handled here to bring
        // the selected line up to date.
        RewriteSelected();
        return true;
    }
    return CDmysetListDialog::Command(id, code);
}
