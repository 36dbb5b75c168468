// Objects embedded in another object: their references count on the owner, so a reference to
// a member keeps the whole owner alive and the member goes only with its owner.
#pragma once

#include "platform/com/atl/com_object_root.h"

// T: a framework class (CComObjectRootEx based) with an interface map. The owner is kept where
// a stand-alone object keeps its reference count.
template <class T>
class CComMemberObject : public T {
public:
    explicit CComMemberObject(IUnknown* pOwner) { this->m_pOuterUnknown = pOwner; }

    ULONG AddRef() override { return this->m_pOuterUnknown->AddRef(); }
    ULONG Release() override { return this->m_pOuterUnknown->Release(); }
    // The member hands out its own interfaces.
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }

    // The count is the owner's, and the owner is still being built while its members are set
    // up: nothing to take here (an increment would land on the owner pointer).
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}

    IUnknown* GetOwner() const { return this->m_pOuterUnknown; }
};

// An item of a contained array: built without an owner, given one by Init.
template <class T>
class CContainedItem : public CComMemberObject<T> {
public:
    CContainedItem() : CComMemberObject<T>(nullptr) {}

    // T provides SetIndex(int) and FinalConstruct.
    HRESULT Init(IUnknown* pOwner, int nIndex)
    {
        this->m_pOuterUnknown = pOwner;
        this->SetIndex(nIndex);
        this->InternalFinalConstructAddRef();
        HRESULT hr = this->_AtlInitialConstruct();
        if (SUCCEEDED(hr)) hr = this->FinalConstruct();
        this->InternalFinalConstructRelease();
        return hr;
    }
};
