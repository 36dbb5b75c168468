// Records in VARIANTs (VT_RECORD): IRecordInfo over a record's description, which knows the
// record's size, its fields by name and how to copy and free its values.
#pragma once

#include "platform/com/automation/description.h"
#include "platform/com/automation/dispatch.h"

struct IRecordInfo : IUnknown {
    // Zeroes the record's memory (no field holds anything).
    virtual HRESULT RecordInit(void* pvNew) = 0;
    // Frees what the fields hold and zeroes them; the memory itself stays.
    virtual HRESULT RecordClear(void* pvExisting) = 0;
    // Deep copy into `pvNew`, whose old contents are freed first.
    virtual HRESULT RecordCopy(void* pvExisting, void* pvNew) = 0;
    virtual HRESULT GetGuid(GUID* pguid) = 0;
    virtual HRESULT GetName(BSTR* pbstrName) = 0;
    virtual HRESULT GetSize(ULONG* pcbSize) = 0;
    // Records are described by their fields only: E_NOTIMPL.
    virtual HRESULT GetTypeInfo(ITypeInfo** ppTypeInfo) = 0;
    // A copy of the field's value (a nested record as a VT_RECORD of its own).
    virtual HRESULT GetField(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    // A by-reference VARIANT that points into the record (no copy); for a nested record its
    // info is one reference the caller releases.
    virtual HRESULT GetFieldNoCopy(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField, void** ppvDataCArray) = 0;
    // Converts the value to the field's type and stores a copy, freeing the old value.
    virtual HRESULT PutField(ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    virtual HRESULT PutFieldNoCopy(ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    // With a null `rgBstrNames` the count; else as many names as `*pcNames` says.
    virtual HRESULT GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) = 0;
    virtual BOOL IsMatchingType(IRecordInfo* pRecordInfo) = 0;
    // Zeroed memory for one record, freed with RecordDestroy.
    virtual void* RecordCreate() = 0;
    virtual HRESULT RecordCreateCopy(void* pvSource, void** ppvDest) = 0;
    virtual HRESULT RecordDestroy(void* pvRecord) = 0;

protected:
    ~IRecordInfo() = default;
};
KP_DECLARE_IID(IRecordInfo, "0000002F-0000-0000-C000-000000000046");

extern "C" {
// The record with this GUID in a registered library (the version and locale are not looked at).
// TYPE_E_ELEMENTNOTFOUND when no registered library describes it.
KP_API HRESULT GetRecordInfoFromGuids(REFGUID rGuidTypeLib, ULONG uVerMajor, ULONG uVerMinor, LCID lcid,
                                      REFGUID rGuidTypeInfo, IRecordInfo** ppRecInfo);
}

namespace kp::com {

// A new IRecordInfo (one reference) over a description that lives as long as the process.
KP_API IRecordInfo* CreateRecordInfo(const RecordDesc& record);
// The description behind a record info of the registered libraries; null for any other.
KP_API const RecordDesc* RecordDescOf(IRecordInfo* info);
// Makes `v` (empty beforehand) a VT_RECORD holding a zeroed record of this type.
KP_API HRESULT InitRecordVariant(VARIANT& v, const RecordDesc& record);
// A deep copy of `src` (a record, also by reference or in a referenced VARIANT) into `dst` (empty beforehand), when it is
// a record of this type; DISP_E_TYPEMISMATCH for any other value.
KP_API HRESULT CopyRecordVariant(VARIANT& dst, const VARIANT& src, const RecordDesc& record);

}  // namespace kp::com
