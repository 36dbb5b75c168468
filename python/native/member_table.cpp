/*
 * Builds a searchable table of an interface's members from its ITypeInfo and caches it by IID. For
 * reads the IID and checks the cache; on a miss Build merges the function descriptions by
 * lower-case name, NameEnumResults and TypePuts refine the entries, and the exact-spelling index
 * is filled last. That order matters: both refinements read what Build stored, and NameEnumResults
 * also needs the iid. Once in the cache, a table is shared as const between callers.
 */
#include "python/native/member_table.h"

#include <cctype>
#include <mutex>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/automation/description.h"
#include "python/native/type_libraries.h"
#include "python/native/variant_convert.h"

namespace kavroqx {
namespace {

std::vector<ParamInfo> Params(ITypeInfo* ti, const FUNCDESC& f)
{
    BSTR names[64] = {};
    UINT count = 0;
    ti->GetNames(f.memid, names, 64, &count);
    std::vector<ParamInfo> out;
    for (SHORT k = 0; k < f.cParams; ++k) {
        const ELEMDESC& e = f.lprgelemdescParam[k];
        ParamInfo p;
        // names[0] is the member's own name, so parameter k is names[k + 1]. A put's value often
        // comes back unnamed: with count 1, k = 0 gives 1 < 1, false, and the name is "arg0".
        p.name = UINT(k + 1) < count ? kp::bstr::ToUtf8(names[k + 1]) : "arg" + std::to_string(k);
        p.vt = e.tdesc.vt == VT_PTR && e.tdesc.lptdesc ? e.tdesc.lptdesc->vt : e.tdesc.vt;
        p.out = (e.paramdesc.wParamFlags & PARAMFLAG_FOUT) != 0;
        // A parameter flagged neither in nor out counts as in; one flagged out alone does not.
        p.in = (e.paramdesc.wParamFlags & PARAMFLAG_FIN) != 0 || !p.out;
        out.push_back(std::move(p));
    }
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    return out;
}

std::shared_ptr<const MemberTable> Build(ITypeInfo* ti)
{
    auto table = std::make_shared<MemberTable>();
    BSTR name = nullptr, help = nullptr;
    if (SUCCEEDED(ti->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr))) {
        table->interfaceName = TakeUtf8(name);
        table->interfaceHelp = TakeUtf8(help);
    }
    TYPEATTR* attr = nullptr;
    if (FAILED(ti->GetTypeAttr(&attr)) || !attr) return table;
    // Copied out since attr may not be read once released.
    const UINT funcs = attr->cFuncs;
    ti->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(ti->GetFuncDesc(i, &f)) || !f) continue;
        BSTR memberName = nullptr, memberHelp = nullptr;
        ti->GetDocumentation(f->memid, &memberName, &memberHelp, nullptr, nullptr);
        std::string n = TakeUtf8(memberName);
        std::string h = TakeUtf8(memberHelp);
        // The get and put of a property are separate functions with one name: the second finds the
        // first's entry and adds to it, so names lists it once.
        auto [it, added] = table->members.try_emplace(Lower(n));
        MemberInfo& m = it->second;
        if (added) table->names.push_back(n);
        m.name = n;
        m.id = f->memid;
        if (m.help.empty()) m.help = h;
        if (f->wFuncFlags & (FUNCFLAG_FHIDDEN | FUNCFLAG_FRESTRICTED)) m.hidden = true;
        switch (f->invkind) {
        case INVOKE_FUNC:
            m.method = true;
            m.params = Params(ti, *f);
            m.result = f->elemdescFunc.tdesc.vt;
            break;
        case INVOKE_PROPERTYGET:
            m.get = true;
            // A method's params and result win over a get of the same name in either order: the
            // method overwrites them, the get leaves them alone.
            if (!m.method) {
                m.params = Params(ti, *f);
                m.result = f->elemdescFunc.tdesc.vt;
            }
            break;
        case INVOKE_PROPERTYPUT:
            m.put = true;
            m.putParams = Params(ti, *f);
            break;
        case INVOKE_PROPERTYPUTREF:
            m.putRef = true;
            m.putParams = Params(ti, *f);
            break;
        }
        ti->ReleaseFuncDesc(f);
    }
    return table;
}

// Type information says VT_I4 for an enumeration; the interface's description keeps its name.
void NameEnumResults(MemberTable& table)
{
    // Goes from the interface to its bases; an entry already named is skipped, so the most derived
    // description wins.
    for (const kp::com::InterfaceDesc* d = kp::com::FindInterface(table.iid); d; d = d->base)
        for (uint16_t i = 0; i < d->methodCount; ++i) {
            const kp::com::MethodDesc& md = d->methods[i];
            if (md.paramCount == 0 || !(md.params[md.paramCount - 1].flags & kp::com::kParamRetval)) continue;
            if (md.kind != kp::com::MemberKind::PropGet && md.kind != kp::com::MemberKind::Method) continue;
            const char* type = md.params[md.paramCount - 1].typeName;
            const char* module = EnumModuleOf(type);
            auto it = table.members.find(Lower(md.name));
            if (!module || it == table.members.end() || it->second.enumModule) continue;
            it->second.enumModule = module;
            it->second.enumName = type;
        }
}

void TypePuts(MemberTable& table)
{
    for (auto& [lower, m] : table.members) {
        if (m.putParams.empty()) continue;
        m.putVt = m.putParams.back().vt;
        if (m.putVt != VT_VARIANT) continue;
        // Keys are lower-case: a VARIANT put "Position" looks for "_position", and if that put
        // takes VT_R8, putVt becomes VT_R8.
        auto twin = table.members.find("_" + lower);
        if (twin != table.members.end() && !twin->second.putParams.empty() && twin->second.putParams.back().vt != VT_VARIANT)
            m.putVt = twin->second.putParams.back().vt;
    }
    if (table.interfaceName == "IKolParameter")
        if (auto value = table.members.find("value"); value != table.members.end()) value->second.valueOfParameter = true;
}

}  // namespace

std::string Lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const MemberInfo* MemberTable::Find(std::string_view name) const
{
    // "Position" is found here when declared so; "POSITION" misses and goes on to the lower-case
    // map. The pointer returned points into the table, so it holds only while the table does.
    if (auto exact = declared.find(name); exact != declared.end()) return exact->second;
    auto it = members.find(Lower(std::string(name)));
    return it == members.end() ? nullptr : &it->second;
}

std::shared_ptr<const MemberTable> MemberTable::For(IDispatch* disp)
{
    CComPtr<ITypeInfo> ti;
    UINT count = 0;
    if (!disp || FAILED(disp->GetTypeInfoCount(&count)) || count == 0 || FAILED(disp->GetTypeInfo(0, 0, &ti)) || !ti)
        return std::make_shared<MemberTable>();
    TYPEATTR* attr = nullptr;
    GUID iid{};
    if (SUCCEEDED(ti->GetTypeAttr(&attr)) && attr) {
        iid = attr->guid;
        ti->ReleaseTypeAttr(attr);
    }
    // One table per interface for the life of the process: descriptions never change.
    static std::mutex lock;
    static auto* tables = new std::unordered_map<GUID, std::shared_ptr<const MemberTable>>;
    {
        std::lock_guard guard(lock);
        auto it = tables->find(iid);
        if (it != tables->end()) return it->second;
    }
    // Built outside the lock, so two threads may build the same table at once; emplace keeps the
    // first and both return that one.
    auto built = std::const_pointer_cast<MemberTable>(Build(ti));
    built->iid = iid;
    NameEnumResults(*built);
    TypePuts(*built);
    // declared points at the entries in members, whose addresses stay fixed as nothing is added
    // after this.
    for (const auto& [lower, m] : built->members) built->declared.emplace(m.name, &m);
    std::shared_ptr<const MemberTable> table = built;
    std::lock_guard guard(lock);
    return tables->emplace(iid, table).first->second;
}

}  // namespace kavroqx
