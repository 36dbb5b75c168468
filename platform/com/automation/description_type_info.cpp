#include "platform/com/automation/description_type_info.h"

#include <atomic>
#include <new>

#include "platform/base/bstr.h"
#include "platform/com/automation/dispatcher.h"

namespace kp::com {
namespace {

class DescriptionTypeInfo final : public ITypeInfo {
public:
    explicit DescriptionTypeInfo(const InterfaceDesc& desc) : desc_(desc) {}

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
        *out = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT GetTypeAttr(TYPEATTR** out) override
    {
        if (!out) return E_POINTER;
        auto* attr = new (std::nothrow) TYPEATTR{};
        *out = attr;
        if (!attr) return E_OUTOFMEMORY;
        attr->guid = desc_.iid;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        // Late binding sees a dual interface as its dispatch view.
        attr->typekind = (desc_.flags & kItfDispatchable) ? TKIND_DISPATCH : TKIND_INTERFACE;
        WORD funcs = 0;
        for (const InterfaceDesc* d = &desc_; d; d = d->base) funcs = WORD(funcs + d->methodCount);
        attr->cFuncs = funcs;
        attr->cImplTypes = 1;
        attr->cbSizeVft = WORD(((desc_.flags & kItfDispatchable) ? 7 : 3) * sizeof(void*));
        attr->cbAlignment = alignof(void*);
        attr->wTypeFlags = WORD(desc_.flags & 0xFFFF);
        return S_OK;
    }

    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        return Dispatcher(desc_).GetIDsOfNames(IID_NULL, names, count, 0, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override
    {
        return Dispatcher(desc_).Invoke(static_cast<IUnknown*>(instance), memid, IID_NULL, 0, flags, params, result,
                                        excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override
    {
        const char* foundName = nullptr;
        const char* foundHelp = nullptr;
        DWORD context = 0;
        if (memid == MEMBERID_NIL) {
            foundName = desc_.name;
            foundHelp = desc_.help;
        } else {
            for (const InterfaceDesc* d = &desc_; d && !foundName; d = d->base)
                for (uint16_t i = 0; i < d->methodCount && !foundName; ++i)
                    if (d->methods[i].dispid == memid) {
                        foundName = d->methods[i].name;
                        foundHelp = d->methods[i].help;
                        context = d->methods[i].helpContext;
                    }
            if (!foundName) return TYPE_E_ELEMENTNOTFOUND;
        }
        if (name) *name = kp::bstr::FromUtf8(foundName);
        if (doc) *doc = kp::bstr::FromUtf8(foundHelp);
        if (helpContext) *helpContext = context;
        if (helpFile) *helpFile = nullptr;
        if ((name && !*name) || (doc && !*doc)) {
            if (name) SysFreeString(*name), *name = nullptr;
            if (doc) SysFreeString(*doc), *doc = nullptr;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    ~DescriptionTypeInfo() = default;

    const InterfaceDesc& desc_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

ITypeInfo* CreateDescriptionTypeInfo(const InterfaceDesc& desc) { return new (std::nothrow) DescriptionTypeInfo(desc); }

}  // namespace kp::com
