// IObjectiveImpl: the record operations both objective classes share. Every property read
// refreshes the cached record from the server (the mounted objective first finds the code at
// its position); a record write sends the short record and, once it is accepted, the full one
// ("03E0" with code - 299).
#pragma once

#include <string>

#include "client/elements/objective_base.h"
#include "platform/base/bstr.h"

// Implements the record properties on top of Link, which supplies the code, the device check and
// the transport. A property read goes through RefreshObjectiveData and get_ObjectiveData to
// ReadObjectiveRecord, then takes its value from m_data. A write goes from put_ObjectiveData or
// SetObjectiveData to WriteObjectiveRecord and leaves m_data alone, so the next read fetches the
// new values. Mounted selects at compile time whether the code at the position must be found and
// be above 0 before the record is read.
template <class Link, bool Mounted>
class IObjectiveImpl : public CObjectiveBase, public Link {
public:
    // Builds the text from the numeric fields; the record's own Description member isn't used, as
    // parsing never fills it.
    HRESULT get_Description(BSTR* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = nullptr;
        const HRESULT hr = RefreshObjectiveData(0);
        if (SUCCEEDED(hr)) *p = kp::bstr::FromUtf8(kavroqx::ObjectiveSummary(m_data.get()));
        return this->ReportError(hr, "");
    }
    // The preset is cast to LONG because Field deduces V from both the pointer and the preset, and
    // a plain 0 would deduce int and fail to compile.
    HRESULT get_Magnification(LONG* p) override { return Field(p, LONG(0), &ObjectiveData::Magnification); }
    HRESULT get_NumericalAperture(double* p) override { return Field(p, 0.0, &ObjectiveData::NumericalAperture); }
    HRESULT get_WorkingDistance(double* p) override { return Field(p, 0.0, &ObjectiveData::WorkingDistance); }
    HRESULT get_ObjectiveType(EnumObjectiveType* p) override
    {
        return Field(p, ObjectiveTypeUnknown, &ObjectiveData::ObjectiveType);
    }
    HRESULT get_ObjectiveModel(EnumObjectiveModel* p) override
    {
        return Field(p, ObjectiveModelUnknown, &ObjectiveData::ObjectiveModel);
    }
    HRESULT get_Identifier(LONG* p) override { return Field(p, LONG(0), &ObjectiveData::Identifier); }
    HRESULT get_IsLyraEnabled(LONG* p) override { return Field(p, LONG(0), &ObjectiveData::IsLyraEnabled); }
    HRESULT get_minNA(double* p) override { return Field(p, -1.0, &ObjectiveData::minNA); }
    HRESULT get_WDType(LONG* p) override { return Field(p, LONG(-1), &ObjectiveData::WDType); }
    HRESULT get_Usage(EnumObjectiveUsage* p) override { return Field(p, ObjectiveUsageUnknown, &ObjectiveData::Usage); }
    HRESULT get_ProductCode(BSTR* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = nullptr;
        const HRESULT hr = RefreshObjectiveData(0);
        if (SUCCEEDED(hr)) *p = Copy(m_data.get().ProductCode);
        return this->ReportError(hr, "");
    }
    // Answers with the twelfth field of the objective's record, in place of the version text Link
    // would give.
    HRESULT get_SupportFirmVersion(BSTR* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        const HRESULT hr = RefreshObjectiveData(0);
        if (SUCCEEDED(hr)) *p = Copy(m_data.get().SupportFirmVersion);
        return this->ReportError(hr, "");
    }

    // The caller's record is replaced only when the read succeeded.
    HRESULT get_ObjectiveData(ObjectiveData* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        std::string text;
        const HRESULT hr = ReadObjectiveRecord(text);
        if (FAILED(hr)) return this->ReportError(hr, "");
        // Frees the texts the caller's record already holds, so it must come in either zeroed or
        // with valid BSTRs; uninitialized pointers would be passed to SysFreeString.
        kavroqx::CObjectiveData::Clear(*p);
        kavroqx::ParseObjectiveRecord(text, *p);
        return this->ReportError(S_OK, "");
    }

    // The record is only read and its product code copied, so the caller keeps ownership of its
    // texts. Description and SupportFirmVersion are not sent.
    HRESULT put_ObjectiveData(ObjectiveData* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        return SetObjectiveData(p->ProductCode, p->ObjectiveModel, p->ObjectiveType, p->Magnification,
                                p->WorkingDistance, p->NumericalAperture, p->IsLyraEnabled, p->Usage, p->Identifier,
                                p->minNA, p->WDType);
    }

    HRESULT SetObjectiveData(BSTR bstrProductCode, EnumObjectiveModel eObjectiveModel, EnumObjectiveType eObjectiveType,
                             LONG lMagnification, double dWorkingDistance, double dNumericalAperture,
                             LONG lIsLyraEnabled, EnumObjectiveUsage eUsage, LONG lIdentifier, double minNA,
                             LONG WDType) override
    {
        kavroqx::ObjectiveFields fields;
        fields.productCode = kp::bstr::ToUtf8(bstrProductCode);
        // The record's fields are comma-separated: a comma in the product code would shift
        // every later field.
        if (fields.productCode.find(',') != std::string::npos) return this->ReportError(E_INVALIDARG, "");
        fields.model = eObjectiveModel;
        fields.type = eObjectiveType;
        fields.magnification = lMagnification;
        fields.workingDistance = dWorkingDistance;
        fields.numericalAperture = dNumericalAperture;
        fields.lyra = lIsLyraEnabled;
        fields.usage = eUsage;
        fields.identifier = lIdentifier;
        fields.minNA = minNA;
        fields.wdType = WDType;
        // If the short record is refused, the full one isn't sent. If only the full one fails, the
        // short one has already been accepted and isn't undone.
        HRESULT hr = WriteObjectiveRecord(kavroqx::ShortObjectiveRecord(fields));
        if (SUCCEEDED(hr)) hr = WriteObjectiveRecord(kavroqx::FullObjectiveRecord(fields));
        return this->ReportError(hr, "");
    }

protected:
    // Reads the record of the element's code into the cache. An empty nosepiece position has
    // no record.
    HRESULT RefreshObjectiveData(LONG /*flag*/)
    {
        if constexpr (Mounted) {
            LONG code = -1;
            const HRESULT hr = this->get_Code(&code);
            // Stored before the result is tested, so after a failed lookup the cache doesn't keep
            // the code of an earlier refresh unless get_Code itself supplied one.
            m_lCachedCode = code;
            if (FAILED(hr)) return hr;
            if (code <= 0) return kavroqx::kElementNotMounted;
        }
        // The cache is passed as if it were a caller's record: its old texts are freed and
        // replaced on success, and it keeps its old contents on failure.
        return get_ObjectiveData(&m_data.get());
    }

    // The entry's text: "09E0" for the catalogue, "0BE0" with code - 299 for custom entries
    // 300 to 309; any other code has no text.
    HRESULT ReadObjectiveRecord(std::string& text)
    {
        text.clear();
        LONG code = -1;
        HRESULT hr = this->get_Code(&code);
        if (FAILED(hr)) return hr;
        hr = this->CheckDevice();
        if (FAILED(hr)) return hr;
        std::string query;
        // Code 12 is asked for as "09E0,12" and code 305 as "0BE0,6". With any other code the text
        // stays empty, the call succeeds and the parsed record is all zeros.
        if (code >= 0 && code < kavroqx::kFirstCustomCode) query = "09E0," + std::to_string(code);
        else if (code >= kavroqx::kFirstCustomCode && code <= 309) query = "0BE0," + std::to_string(code - 299);
        else return S_OK;
        return this->Query(query, text);
    }

    HRESULT WriteObjectiveRecord(const std::string& record)
    {
        // Runs in full for both records of a write, so permission, code and device are tested
        // again before the second one.
        LONG canModify = 0;
        HRESULT hr = this->get_CanModify(&canModify);
        if (FAILED(hr)) return hr;
        if (!canModify) return kavroqx::kElementNotCustom;
        LONG code = -1;
        hr = this->get_Code(&code);
        if (FAILED(hr)) return hr;
        if (code < kavroqx::kFirstCustomCode) return kavroqx::kElementNotMounted;
        hr = this->CheckDevice();
        if (FAILED(hr)) return hr;
        // The entry number goes in the command and the record in the argument: code 300 writes to
        // "03E0,1".
        return this->Send("03E0," + std::to_string(code - 299), record.c_str());
    }

private:
    // Callers get their own string, because the cached one is freed at the next refresh. Copying
    // by length keeps embedded null characters.
    static BSTR Copy(BSTR s) { return s ? ::SysAllocStringLen(s, ::SysStringLen(s)) : nullptr; }

    // Shared body of the plain property reads: the caller sees the preset when the refresh fails,
    // never a value left from an earlier read. M is separate from V so that a field may differ in
    // type from the property, hence the conversion.
    template <class V, class M>
    HRESULT Field(V* p, V preset, M ObjectiveData::*field)
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = preset;
        const HRESULT hr = RefreshObjectiveData(0);
        if (SUCCEEDED(hr)) *p = V(m_data.get().*field);
        return this->ReportError(hr, "");
    }
};
