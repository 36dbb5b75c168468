/*
 * Presents the constant description tables through ITypeInfo and ITypeLib. LoadRegTypeLib finds a
 * library's table and wraps it in a type library, whose GetTypeInfo makes a type info for one
 * interface or one enumeration. Name lookup and calls go to a Dispatcher built on the same table;
 * the other answers are copied out of it. Each TYPEATTR, FUNCDESC or VARDESC handed out is a heap
 * block of its own that must go back through the Release method matching its Get.
 */
#include "platform/com/automation/description_type_info.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/com/automation/dispatcher.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::com {
namespace {

// Members in order: the bases' first, as a vtable lays them out.
void CollectMembers(const InterfaceDesc& desc, std::vector<const MethodDesc*>& out)
{
    // A null base ends the recursion, so the methods of IUnknown and IDispatch themselves do not
    // appear in the list.
    if (desc.base) CollectMembers(*desc.base, out);
    for (uint16_t i = 0; i < desc.methodCount; ++i) out.push_back(&desc.methods[i]);
}

// A FUNCDESC with its parameters and their pointed-at types, freed as one. Standard layout with
// the FUNCDESC first, so the pointer handed out is the block's.
struct FuncDescBlock {
    FUNCDESC desc;
    ELEMDESC* params;
    TYPEDESC* pointees;
    // Either array may still be null here, so a half-built block can be deleted as it is.
    ~FuncDescBlock()
    {
        delete[] params;
        delete[] pointees;
    }
};

// A VARDESC and the constant it points at.
struct VarDescBlock {
    VARDESC desc;
    // The descriptor's lpvarValue points here, so the constant lives exactly as long as the block.
    VARIANT value;
};

// The Release methods cast a descriptor's pointer back to its block, which is valid only while the
// descriptor is the first member of a standard-layout type.
static_assert(std::is_standard_layout_v<FuncDescBlock> && std::is_standard_layout_v<VarDescBlock>);

// One class serves both kinds of type: exactly one of desc_ and enum_ is set, and methods branch
// on it. For an enumeration members_ stays empty, so GetFuncDesc and GetNames report not found
// without a test of their own. The tables are not owned and must outlive the object.
class DescriptionTypeInfo final : public SingleInterfaceObject<ITypeInfo> {
public:
    explicit DescriptionTypeInfo(const InterfaceDesc& desc) : desc_(&desc) { CollectMembers(desc, members_); }
    explicit DescriptionTypeInfo(const EnumDesc& desc) : enum_(&desc) {}

    HRESULT GetTypeAttr(TYPEATTR** out) override
    {
        if (!out) return E_POINTER;
        auto* attr = new (std::nothrow) TYPEATTR{};
        *out = attr;
        if (!attr) return E_OUTOFMEMORY;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        // An EnumDesc carries no GUID, so the attribute's guid stays zero for an enumeration.
        if (enum_) {
            attr->typekind = TKIND_ENUM;
            attr->cVars = enum_->valueCount;
            attr->cbSizeInstance = sizeof(LONG);
            attr->cbAlignment = alignof(LONG);
            return S_OK;
        }
        const InterfaceDesc& d = *desc_;
        attr->guid = d.iid;
        // Late binding sees a dual interface as its dispatch view.
        attr->typekind = (d.flags & kItfDispatchable) ? TKIND_DISPATCH : TKIND_INTERFACE;
        attr->cFuncs = WORD(members_.size());
        attr->cImplTypes = 1;
        // Seven slots are IUnknown's three and IDispatch's four, 56 bytes with 8-byte pointers.
        attr->cbSizeVft = WORD(((d.flags & kItfDispatchable) ? 7 : 3) * sizeof(void*));
        attr->cbAlignment = alignof(void*);
        // Keeps the low 16 bits: kItfDispinterface (0x10000) does not fit the field and is
        // dropped, so 0x10040 becomes 0x40.
        attr->wTypeFlags = WORD(d.flags & 0xFFFF);
        return S_OK;
    }

    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        if (!desc_) return E_NOTIMPL;
        return Dispatcher(*desc_).GetIDsOfNames(IID_NULL, names, count, 0, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override
    {
        if (!desc_) return E_NOTIMPL;
        // The cast from void* adjusts nothing: instance must already be the pointer to the
        // described interface, which is what the member thunks expect.
        return Dispatcher(*desc_).Invoke(static_cast<IUnknown*>(instance), memid, IID_NULL, 0, flags, params, result,
                                        excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override
    {
        const char* foundName = nullptr;
        const char* foundHelp = nullptr;
        DWORD context = 0;
        if (memid == MEMBERID_NIL) {
            foundName = enum_ ? enum_->name : desc_->name;
            foundHelp = enum_ ? enum_->help : desc_->help;
        } else if (enum_) {
            // An enumeration's member id is the constant's position, as GetVarDesc hands it out,
            // not its value: with constants 10 and 20, id 1 names the 20.
            if (memid < 0 || memid >= enum_->valueCount) return TYPE_E_ELEMENTNOTFOUND;
            foundName = enum_->values[memid].name;
            foundHelp = "";
        } else {
            // A property's get and put share an id; the first in member order supplies the name,
            // help and context.
            for (const MethodDesc* m : members_)
                if (m->dispid == memid) {
                    foundName = m->name;
                    foundHelp = m->help;
                    context = m->helpContext;
                    break;
                }
            if (!foundName) return TYPE_E_ELEMENTNOTFOUND;
        }
        if (name) *name = kp::bstr::FromUtf8(foundName);
        if (doc) *doc = kp::bstr::FromUtf8(foundHelp);
        if (helpContext) *helpContext = context;
        if (helpFile) *helpFile = nullptr;
        // The caller gets both strings it asked for or neither: one may exist while the other ran
        // out of memory, so both are freed and cleared. SysFreeString accepts null.
        if ((name && !*name) || (doc && !*doc)) {
            if (name) SysFreeString(*name), *name = nullptr;
            if (doc) SysFreeString(*doc), *doc = nullptr;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The index counts through the bases' members first, as CollectMembers ordered them.
        if (index >= members_.size()) return TYPE_E_ELEMENTNOTFOUND;
        const MethodDesc& m = *members_[index];
        auto* block = new (std::nothrow) FuncDescBlock{};
        if (!block) return E_OUTOFMEMORY;
        FUNCDESC& f = block->desc;
        f.memid = m.dispid;
        f.funckind = FUNC_DISPATCH;
        f.invkind = INVOKEKIND(m.kind);
        f.callconv = CC_STDCALL;
        // A slot becomes a byte offset, so slot 7 gives 56 with 8-byte pointers; the -1 of a
        // dispinterface gives 0.
        f.oVft = SHORT(m.vtblSlot < 0 ? 0 : m.vtblSlot * int(sizeof(void*)));
        f.wFuncFlags = m.flags;
        f.elemdescFunc.tdesc.vt = VT_EMPTY;
        // The retval parameter is the member's result, as late binding sees it.
        uint16_t count = m.paramCount;
        // Only a last parameter marked retval leaves the list: a property get whose one parameter
        // is a BSTR retval reports cParams 0 and the return type VT_BSTR.
        if (count && (m.params[count - 1].flags & kParamRetval)) {
            f.elemdescFunc.tdesc.vt = m.params[count - 1].vt;
            --count;
        }
        block->params = new (std::nothrow) ELEMDESC[count + 1]{};
        block->pointees = new (std::nothrow) TYPEDESC[count + 1]{};
        if (!block->params || !block->pointees) {
            delete block;
            return E_OUTOFMEMORY;
        }
        for (uint16_t k = 0; k < count; ++k) {
            const ParamDesc& p = m.params[k];
            ELEMDESC& e = block->params[k];
            e.paramdesc.wParamFlags = USHORT(p.flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL));
            // An out parameter is described as a pointer to its type: an out long becomes VT_PTR
            // whose lptdesc says VT_I4. That TYPEDESC sits in the same block, at the parameter's
            // own index, so it stays valid until ReleaseFuncDesc.
            if (p.flags & kParamOut) {
                block->pointees[k].vt = p.vt;
                e.tdesc.vt = VT_PTR;
                e.tdesc.lptdesc = &block->pointees[k];
            } else {
                e.tdesc.vt = p.vt;
            }
        }
        f.cParams = SHORT(count);
        f.lprgelemdescParam = count ? block->params : nullptr;
        *out = &block->desc;
        return S_OK;
    }

    void ReleaseFuncDesc(FUNCDESC* desc) override
    {
        // `desc` is the first member of its block.
        delete reinterpret_cast<FuncDescBlock*>(desc);
    }

    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override
    {
        if (!names || !count) return E_POINTER;
        *count = 0;
        // A property's get and put share the id: the one that names a parameter wins.
        auto named = [](const MethodDesc* m) {
            int n = 0;
            // Counts only what a caller passes: a property get with just a retval scores 0 and its
            // put with the new value scores 1, so the put is chosen below.
            for (uint16_t k = 0; k < m->paramCount; ++k) n += (m->params[k].flags & kParamRetval) ? 0 : 1;
            return n;
        };
        const MethodDesc* found = nullptr;
        for (const MethodDesc* m : members_)
            if (m->dispid == memid && (!found || named(m) > named(found))) found = m;
        if (!found) return TYPE_E_ELEMENTNOTFOUND;
        // The member's own name comes first, then the parameters in declaration order without the
        // retval.
        std::vector<const char*> all{found->name};
        for (uint16_t k = 0; k < found->paramCount; ++k)
            if (!(found->params[k].flags & kParamRetval)) all.push_back(found->params[k].name);
        UINT n = std::min<UINT>(max, UINT(all.size()));
        for (UINT i = 0; i < n; ++i) {
            names[i] = kp::bstr::FromUtf8(all[i]);
            if (!names[i]) {
                // The names made so far are freed and count stays 0, so the caller must not free
                // entries of the array after a failure.
                for (UINT j = 0; j < i; ++j) SysFreeString(names[j]);
                return E_OUTOFMEMORY;
            }
        }
        *count = n;
        return S_OK;
    }

    HRESULT GetVarDesc(UINT index, VARDESC** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!enum_ || index >= enum_->valueCount) return TYPE_E_ELEMENTNOTFOUND;
        auto* block = new (std::nothrow) VarDescBlock{};
        if (!block) return E_OUTOFMEMORY;
        block->value.vt = VT_I4;
        block->value.lVal = enum_->values[index].value;
        // The index doubles as the member id, which GetDocumentation takes back.
        block->desc.memid = MEMBERID(index);
        block->desc.lpvarValue = &block->value;
        block->desc.elemdescVar.tdesc.vt = VT_I4;
        block->desc.varkind = VAR_CONST;
        *out = &block->desc;
        return S_OK;
    }

    void ReleaseVarDesc(VARDESC* desc) override
    {
        // The VARIANT in the block holds a plain VT_I4, so nothing needs clearing before the block
        // goes.
        delete reinterpret_cast<VarDescBlock*>(desc);
    }

private:
    ~DescriptionTypeInfo() = default;

    const InterfaceDesc* desc_ = nullptr;
    const EnumDesc* enum_ = nullptr;
    std::vector<const MethodDesc*> members_;
};

}  // namespace

ITypeInfo* CreateDescriptionTypeInfo(const InterfaceDesc& desc) { return new (std::nothrow) DescriptionTypeInfo(desc); }

ITypeInfo* CreateEnumTypeInfo(const EnumDesc& desc) { return new (std::nothrow) DescriptionTypeInfo(desc); }

namespace {

// Interfaces and enumerations share one index range, interfaces first: with 3 interfaces and 2
// enumerations, indexes 3 and 4 are the enumerations. Coclasses and records are not listed.
class DescriptionTypeLib final : public SingleInterfaceObject<ITypeLib> {
public:
    explicit DescriptionTypeLib(const LibraryDesc& desc) : desc_(desc) {}

    UINT GetTypeInfoCount() override { return UINT(desc_.interfaceCount + desc_.enumCount); }

    HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
        *out = index < desc_.interfaceCount ? CreateDescriptionTypeInfo(*desc_.interfaces[index])
                                            : CreateEnumTypeInfo(desc_.enums[index - desc_.interfaceCount]);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override
    {
        if (!kind) return E_POINTER;
        if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
        // The kinds given here must agree with the typekind GetTypeAttr reports for the same type.
        if (index >= desc_.interfaceCount) *kind = TKIND_ENUM;
        else *kind = (desc_.interfaces[index]->flags & kItfDispatchable) ? TKIND_DISPATCH : TKIND_INTERFACE;
        return S_OK;
    }

    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override
    {
        const char* foundName = desc_.name;
        const char* foundHelp = desc_.help;
        // A negative index asks about the library itself and keeps the values set above.
        if (index >= 0) {
            if (UINT(index) >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
            if (size_t(index) < desc_.interfaceCount) {
                foundName = desc_.interfaces[index]->name;
                foundHelp = desc_.interfaces[index]->help;
            } else {
                foundName = desc_.enums[size_t(index) - desc_.interfaceCount].name;
                foundHelp = desc_.enums[size_t(index) - desc_.interfaceCount].help;
            }
        }
        if (name) *name = kp::bstr::FromUtf8(foundName);
        if (doc) *doc = kp::bstr::FromUtf8(foundHelp);
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        if ((name && !*name) || (doc && !*doc)) {
            if (name) SysFreeString(*name), *name = nullptr;
            if (doc) SysFreeString(*doc), *doc = nullptr;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    ~DescriptionTypeLib() = default;

    const LibraryDesc& desc_;
};

}  // namespace

ITypeLib* CreateDescriptionTypeLib(const LibraryDesc& desc) { return new (std::nothrow) DescriptionTypeLib(desc); }

}  // namespace kp::com

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // The libraries this process has loaded the descriptions of.
    const kp::com::LibraryDesc* lib = kp::com::FindLibrary(libid);
    // The major version must match exactly and the minor may be newer: a loaded 1.5 serves a
    // request for 1.2, but not one for 1.6 or 2.0.
    if (!lib || lib->majorVersion != major || lib->minorVersion < minor) return TYPE_E_LIBNOTREGISTERED;
    *out = kp::com::CreateDescriptionTypeLib(*lib);
    return *out ? S_OK : E_OUTOFMEMORY;
}
