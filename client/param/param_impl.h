// CKolParamImpl: a parameter object, the typed value behind one watchable property of an
// owner object. It implements IKolParameter, fires IKolParameterEvents (dispid 1 value changed,
// dispid 2 info changed) and lives inside its owner: AddRef and Release go to the owner.
//
// Concurrency: readers share the parameter's lock, writers hold it alone. No event is ever
// fired on a thread that holds a parameter's lock: events raised then (by nested operations,
// or by an owner's raw property during a write-through or a read-through) are queued and fired
// in order as soon as the thread holds no parameter lock any more, so a sink may wait for other
// threads that use the parameters.
#pragma once

#include <mutex>
#include <string>

#include "client/param/param_access_lock.h"
#include "client/param/param_range.h"
#include "client/param/param_records.h"
#include "idl/KolParam2.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

class CKolParamImpl : public CComObjectRootEx<CComMultiThreadModel>,
                      public IDispatchImpl<IKolParameter, &IID_IKolParameter, &LIBID_KolParam2Lib>,
                      public ISupportErrorInfo,
                      public IConnectionPointContainerImpl<CKolParamImpl>,
                      public IConnectionPointImpl<CKolParamImpl, &IID_IKolParameterEvents> {
public:
    BEGIN_COM_MAP(CKolParamImpl)
        COM_INTERFACE_ENTRY(IKolParameter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CKolParamImpl)
        CONNECTION_POINT_ENTRY(IID_IKolParameterEvents)
    END_CONNECTION_POINT_MAP()

    // `value`: the initial value; `range`: the embedded range object of a range parameter.
    CKolParamImpl(IDispatch* pOwner, const ParamDescriptor& desc, const VARIANT& value, IKolParameterRange* range);
    virtual ~CKolParamImpl();
    CKolParamImpl(const CKolParamImpl&) = delete;
    CKolParamImpl& operator=(const CKolParamImpl&) = delete;

    // IKolParameter
    HRESULT get_Value(VARIANT* pVal) override;
    HRESULT put_Value(VARIANT newVal) override;
    HRESULT ResetParameter() override;
    HRESULT get_DataType(LONG* pVal) override;
    HRESULT put_DataType(LONG newVal) override;
    HRESULT get_LimitationType(LONG* pVal) override;
    HRESULT put_LimitationType(LONG newVal) override;
    HRESULT get_IsDataTypeFixed(VARIANT_BOOL* pVal) override;
    HRESULT put_IsDataTypeFixed(VARIANT_BOOL newVal) override;
    HRESULT get_IsReadOnly(VARIANT_BOOL* pVal) override;
    HRESULT put_IsReadOnly(VARIANT_BOOL newVal) override;
    HRESULT get_Text(BSTR* pVal) override;
    HRESULT put_Text(BSTR newVal) override;
    HRESULT TextToValue(BSTR text, VARIANT* value) override;
    HRESULT ValueToText(VARIANT value, BSTR* text) override;
    HRESULT get_Unit(BSTR* pVal) override;
    HRESULT put_Unit(BSTR newVal) override;
    HRESULT get_UnitOption(VARIANT_BOOL* pVal) override;
    HRESULT put_UnitOption(VARIANT_BOOL newVal) override;
    HRESULT get_Scale(double* pVal) override;
    HRESULT put_Scale(double newVal) override;
    HRESULT get_Offset(double* pVal) override;
    HRESULT put_Offset(double newVal) override;
    HRESULT get_Format(BSTR* pVal) override;
    HRESULT put_Format(BSTR newVal) override;
    HRESULT get_LowerBound(VARIANT* pVal) override;
    HRESULT put_LowerBound(VARIANT newVal) override;
    HRESULT get_UpperBound(VARIANT* pVal) override;
    HRESULT put_UpperBound(VARIANT newVal) override;
    HRESULT get_Increment(VARIANT* pVal) override;
    HRESULT put_Increment(VARIANT newVal) override;
    HRESULT get_EnumerationSet(IKolParamEnumList** pVal) override;
    HRESULT put_EnumerationSet(IKolParamEnumList* newVal) override;
    HRESULT AddEnumerationItem(VARIANT value, BSTR name) override;
    HRESULT get_Parent(IDispatch** pVal) override;
    HRESULT put_Parent(IDispatch* newVal) override;
    HRESULT get_Name(BSTR* pVal) override;
    HRESULT _Reserved1() override { return E_FAIL; }
    HRESULT InvokeExtension(LONG command, VARIANT argument, VARIANT* result, IKolParamExtension** extension) override;
    HRESULT get_PropertyDispId(LONG* pVal) override;
    HRESULT _Reserved2() override { return E_FAIL; }
    HRESULT get_Description(BSTR* pVal) override;
    HRESULT CheckValue(VARIANT* value, LONG* index, LONG options) override;
    HRESULT GetValueByIndex(LONG index, VARIANT* value, LONG options) override;

    // ISupportErrorInfo: IKolParameter only.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // The events; queued while the calling thread holds a parameter's lock.
    void FireParameterValueChanged();
    void FireParameterInfoChanged();

    // The owner's direct value path: stores a value reported by the device, with no check and
    // no event (the owner fires FireParameterValueChanged afterwards).
    void StoreReportedValue(LONG value);
    void StoreReportedValue(double value);
    void StoreReportedValue(const VARIANT& value);
    // A copy of the stored value (no read-through).
    CComVariant StoredValue();

    // The owner's access to the flag word (no lock bits are set this way).
    DWORD Flags() const { return m_dwFlags; }
    IDispatch* Owner() const { return m_pOwner; }

protected:
    virtual HRESULT StoreValue(const VARIANT& value);
    virtual HRESULT LoadValue(VARIANT* value);

    // Runs an attribute or value change under the write lock; queued events follow its end.
    class WriteGuard {
    public:
        explicit WriteGuard(CKolParamImpl& p) : p_(p) { p_.LockWrite(); }
        ~WriteGuard() { p_.UnlockWrite(); }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        CKolParamImpl& p_;
    };
    class ReadGuard {
    public:
        explicit ReadGuard(CKolParamImpl& p) : p_(p) { p_.LockRead(); }
        ~ReadGuard() { p_.UnlockRead(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        CKolParamImpl& p_;
    };

    // Enumeration set of the constructor: {value, name} items up to the terminating one.
    void InitEnumeration(const ParamEnumItem* items);
    // Drops the embedded range object before the parameter part goes.
    void DetachRange();

    DWORD m_dwFlags = 0;
    VARIANT m_varValue;
    ParamAccessLock m_lock;
    BSTR m_bstrUnit = nullptr;
    IKolParameterRange* m_pRange = nullptr;
    VARTYPE m_vtRange = 0;
    CComPtr<IKolParamEnumList> m_pEnumSet;
    double m_dScale = 0.0;
    double m_dOffset = 0.0;
    std::string m_strFormat;
    IDispatch* m_pOwner = nullptr;
    LONG m_dispidRaw = 0;
    BSTR m_bstrName = nullptr;
    CComPtr<IDispatch> m_spParent;
    BSTR m_bstrDescription = nullptr;

private:
    void LockWrite();
    void UnlockWrite();
    void LockRead();
    void UnlockRead();
    void Fire(DISPID dispid);
    void FireOrQueue(DISPID dispid);
    // Fires the events this thread queued while it held parameter locks.
    static void FirePending();

    // The steps of put_Value after the comparison; under the write lock.
    HRESULT StoreSteps(VARIANT& value);
    // Text to value without validation; failures are reported.
    HRESULT ParseText(BSTR text, VARIANT* value);
    // The display text of a value (under the read lock); the enumeration's failure is reported.
    HRESULT MakeText(const VARIANT& value, std::string& text);
    HRESULT InvokeOwner(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT CreateRangeImpl(VARTYPE vt);
    void DropRange();
    void NormaliseDisplay();
    bool HasUnit() const { return m_bstrUnit && m_bstrUnit[0]; }
    DWORD Kind() const { return m_dwFlags & PARAM_KIND_MASK; }
    HRESULT SetKind(LONG kind);
    HRESULT PutBound(const VARIANT& value, DWORD lockBit, HRESULT (IKolParameterRange::*put)(const VARIANT&));
    HRESULT GetBound(VARIANT* pVal, HRESULT (IKolParameterRange::*get)(VARIANT*));

    // The stored value's type, read under the value guard.
    VARTYPE ValueType() const;

    IKolParameterRange* m_pEmbeddedRange = nullptr;
    // Guards the contents of m_varValue itself: a read-through refreshes it under the read
    // lock, and the owner's direct path writes it without the parameter's lock.
    mutable std::recursive_mutex m_csValue;
};
