// CErgoController: the ergonomic controller, ten switches ("0BF2" / "03F2"), their function
// codes ("0BF6" / "03F6") and its switch request (status byte 63 bit 0), which it follows from
// the status texts.
#pragma once

#include <array>

#include "client/accessories/panel_controller.h"

// Maps ten switch numbers onto one list of flags and builds the texts that read and write it; the
// class passes itself to the base template, which can thus reach these static members. The
// function codes travel as a second list of ten through ReadList and SendList. Status texts drive
// the rest: a switch request updates the stored parameter and, while it is 1, has the function
// codes queried again, and a modified setting has both lists queried again.
class CErgoController
    : public CPanelController<CErgoController, IErgoController, &IID_IErgoController, &CLSID_ErgoController,
                              AccessoryErgoController> {
public:
    DECLARE_REGISTRY_RESOURCEID(422)

    static constexpr const char* kVersionQuery = "0861";
    static constexpr LONG kSwitches = 10;
    static constexpr size_t kListSize = 10;
    static constexpr bool kQueryBeforeAll = true;

    static kavroqx::SwitchSlot Locate(LONG index)
    {
        // Callers count from 1 and the list from 0: index 1 gives {0, 0} and index 10 gives {0,
        // 9}. Index 0 or 11 falls through to a default slot.
        if (index >= 1 && index <= kSwitches) return {0, int(index - 1)};
        return {};
    }
    static std::string FlagQuery(int) { return "0BF2"; }
    static std::string WriteText(int, const std::vector<LONG>& flags) { return kavroqx::ListText("03F2", flags); }
    static std::array<int, 1> Groups() { return {0}; }

    CErgoController()
        : m_IsSwitchRequest(OwnerDispatch(), kavroqx::AccessoryDescriptor("IsSwitchRequest", 205, 0x10010),
                            RequestItems())
    {
    }

    HRESULT ReadSwitchFunction(LONG* p1, LONG* p2, LONG* p3, LONG* p4, LONG* p5, LONG* p6, LONG* p7, LONG* p8,
                               LONG* p9, LONG* p10) override
    {
        // The order here decides which reply field lands in which argument, and the array must
        // hold kListSize pointers.
        LONG* const outs[] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10};
        return ReadList("0BF6", outs, kListSize);
    }
    HRESULT SetSwitchFunction(LONG v1, LONG v2, LONG v3, LONG v4, LONG v5, LONG v6, LONG v7, LONG v8, LONG v9,
                              LONG v10) override
    {
        return SendList("03F6", {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10});
    }

    KOL_PARAM_PROPERTY(IsSwitchRequest, m_IsSwitchRequest)
    HRESULT get__IsSwitchRequest(EnumStatus* pVal) override
    {
        // Answers from the stored value without asking the device; _OnStatusChanged keeps that
        // value current.
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = EnumStatus(m_IsSwitchRequest.StoredValue().lVal);
        return S_OK;
    }
    KOL_PARAM_HIDDEN_SETTER_AS(IsSwitchRequest, m_IsSwitchRequest, EnumStatus)

    // A switch request and a changed setting make the server renew its cached lists.
    HRESULT _OnStatusChanged(BSTR bstr) override
    {
        // A null text becomes an empty one, which matches no branch and ends in S_OK.
        const std::string text = bstr ? kp::bstr::ToUtf8(bstr) : "";
        const auto has = [&](const char* words) { return text.find(words) != std::string::npos; };
        if (has("DEVICE VALUE: ERGO SWICHREQUEST")) {
            const LONG last = kavroqx::ReadReplyFields(kavroqx::Right(text, 1), 1)[0];
            // A repeated text with the same value raises no second event.
            if (last != m_IsSwitchRequest.StoredValue().lVal) {
                m_IsSwitchRequest.StoreReportedValue(last);
                m_IsSwitchRequest.FireParameterValueChanged();
            }
            // Stands outside the comparison, so a repeated request of 1 queries the function codes
            // again even though no event was fired.
            if (m_IsSwitchRequest.StoredValue().lVal == 1) Renew("0BF6");
        } else if (has("DEVICE VALUE: ERGO SETTING IS MODIFIED")) {
            if (!text.empty() && text.back() == '1') {
                // The flags are queried before the event goes out, so a listener that reads them
                // back meets the renewed list.
                Renew("0BF2");
                m_IsSwitchEnabled.FireParameterInfoChanged();
                Renew("0BF6");
            }
        }
        return S_OK;
    }

private:
    void Renew(const char* query)
    {
        std::string ignored = kavroqx::ZeroList(kListSize);
        // Neither the reply nor the result is used, so a failed query does not disturb the status
        // handling.
        Query(query, &ignored);
    }

    static const ParamEnumItem* RequestItems()
    {
        // Static, because the parameter is handed a bare pointer to it. The first -1 is a real
        // entry, so the end of the list is marked by the null name and not by the number.
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Switch is not Requested"}, {1, "Switch is Requested"}, {-1, nullptr}};
        return items;
    }

    CKolParMemTypedEnum<EnumStatus> m_IsSwitchRequest;
};
