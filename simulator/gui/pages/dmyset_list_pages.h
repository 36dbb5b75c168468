// The four list tabs of the Dummy Setting window, each a CDmysetListDialog of its own dialog
// with its columns, check, parse and comparison.
#pragma once

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/pages/dmyset_list_page.h"

// Tab 302, "Version" (dialog 208): the version, checksum and program name each simulated
// controller CPU reports.
class CDlgDmysetVersion : public CDmysetListDialog<qxgui::kDlgDmysetVersion> {
public:
    explicit CDlgDmysetVersion(GuiContext& context);
    bool CheckFields() override;

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
};

// Tab 303, "Response Time" (dialog 209): per simulated command, the longest and shortest reply
// delay and whether it counts.
class CDlgDmysetResponseTime : public CDmysetListDialog<qxgui::kDlgDmysetResponseTime> {
public:
    explicit CDlgDmysetResponseTime(GuiContext& context);
    bool CheckFields() override;
    // Ticking "count" rewrites the selected line at once.
    bool Command(int id, UINT code) override;

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
    std::vector<std::string> ReadFields() const override;
    void PutFields(std::string& line) override;
    void OnShown(const std::string& line) override;
};

// Tab 304, "Error" (dialog 210): per simulated command, the probability of a simulated error,
// which error it is and its value.
class CDlgDmysetError : public CDmysetListDialog<qxgui::kDlgDmysetError> {
public:
    explicit CDlgDmysetError(GuiContext& context);
    bool CheckFields() override;

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
    std::vector<ListColumn> ClearedColumns() const override;
};

// Tab 305, "Error Code" (dialog 211): the code each of the eleven simulated errors answers with.
class CDlgDmysetErrorCode : public CDmysetListDialog<qxgui::kDlgDmysetErrorCode> {
public:
    explicit CDlgDmysetErrorCode(GuiContext& context);
    bool CheckFields() override;

protected:
    std::vector<std::string> BuildLines(const CDummyData& data) const override;
    void StoreLine(CDummyData& data, int row, const std::string& line) const override;
    bool FieldsDiffer(const CDummyData& data, int row, const std::vector<std::string>& fields) const override;
    std::vector<ListColumn> ClearedColumns() const override;
};
