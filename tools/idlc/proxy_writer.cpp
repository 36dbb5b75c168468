/*
 * Generates C++ source text: a proxy class for each interface that Crosses accepts, then an
 * initialiser that registers a factory for each. WriteProxies emits the fixed IUnknown and
 * IDispatch parts and leaves the typed methods to WriteMembers, which climbs the base chain before
 * writing an interface's own members. Each generated method packs its arguments into an array of
 * addresses and passes it to CallMember with a method table entry.
 */
#include "tools/idlc/proxy_writer.h"

#include <sstream>

namespace kp::idlc {
namespace {

// Dual and automation interfaces cross apartments; dispinterfaces use the generic IDispatch proxy.
bool Crosses(const ResolvedInterface& i) { return !i.dispinterface && (i.dual || i.oleautomation); }

const ResolvedInterface* Find(const ResolvedFile& f, const std::string& name)
{
    for (const ResolvedInterface& i : f.interfaces)
        if (i.name == name) return &i;
    return nullptr;
}

// self stays the interface the proxy is for, while i moves up the bases. If B derives from A, the
// second member of A is written into Proxy_B with the IID of B but the entry Methods_A[1].
void WriteMembers(std::ostringstream& o, const ResolvedFile& f, const ResolvedInterface& self,
                  const ResolvedInterface& i)
{
    // Inherited members need bodies too, since one left pure virtual would make the proxy class
    // abstract and its factory would not compile.
    if (i.baseDescribed)
        if (const ResolvedInterface* base = Find(f, i.base)) WriteMembers(o, f, self, *base);
    // k indexes both i.members and the generated Methods_ table, so the two must keep the same
    // order and length.
    for (size_t k = 0; k < i.members.size(); ++k) {
        const ResolvedMember& m = i.members[k];
        o << "    HRESULT " << m.cppName << "(";
        for (size_t p = 0; p < m.params.size(); ++p) o << (p ? ", " : "") << m.params[p].cppDecl;
        o << ") override\n    {\n";
        // C++ does not allow an array of unknown bound with an empty initialiser, so a member
        // without parameters passes nullptr instead.
        if (m.params.empty()) {
            o << "        return CallMember(" << self.iidName << ", Methods_" << i.name << "[" << k << "], nullptr);\n";
        } else {
            // In values by address, out values through the caller's pointer.
            o << "        void* const kpArgs[] = {";
            // An in parameter a and an out parameter r give {static_cast<void*>(&a),
            // static_cast<void*>(r)}. A byPointer parameter is already an address, and another &
            // would add a level of indirection.
            for (size_t p = 0; p < m.params.size(); ++p) {
                const ResolvedParam& rp = m.params[p];
                o << (p ? ", " : "") << "static_cast<void*>(" << (rp.out || rp.byPointer ? "" : "&") << rp.name << ")";
            }
            o << "};\n        return CallMember(" << self.iidName << ", Methods_" << i.name << "[" << k << "], kpArgs);\n";
        }
        o << "    }\n";
    }
}

}  // namespace

std::string WriteProxies(const ResolvedFile& f)
{
    std::ostringstream o;
    bool any = false;
    for (const ResolvedInterface& i : f.interfaces) any = any || Crosses(i);
    // With nothing to proxy, the source gets neither the include nor an empty registration.
    if (!any) return {};
    o << "\n// Proxies: typed call -> call frame -> channel.\n"
      << "#include \"platform/com/runtime/proxy_manager.h\"\n\n"
      << "namespace {\n\n";
    for (const ResolvedInterface& i : f.interfaces) {
        if (!Crosses(i)) continue;
        o << "class Proxy_" << i.name << " final : public " << i.name << ", public kp::com::InterfaceProxy {\n"
          << "public:\n"
          << "    using InterfaceProxy::InterfaceProxy;\n"
          << "    IUnknown* Interface() override { return static_cast<" << i.name << "*>(this); }\n"
          << "    HRESULT QueryInterface(REFIID iid, void** itf) override { return ProxyQueryInterface(iid, itf); }\n"
          << "    ULONG AddRef() override { return ProxyAddRef(); }\n"
          << "    ULONG Release() override { return ProxyRelease(); }\n";
        if (i.dispatchable) {
            o << "    HRESULT GetTypeInfoCount(UINT* n) override { return DispGetTypeInfoCount(n); }\n"
              << "    HRESULT GetTypeInfo(UINT n, LCID lcid, ITypeInfo** ti) override { return DispGetTypeInfo(n, lcid, ti); }\n"
              << "    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override\n"
              << "    {\n        return DispGetIDsOfNames(" << i.iidName << ", riid, names, n, lcid, ids);\n    }\n"
              << "    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,\n"
              << "                   EXCEPINFO* excepInfo, UINT* argErr) override\n"
              << "    {\n        return DispInvoke(" << i.iidName
              << ", id, riid, lcid, flags, params, result, excepInfo, argErr);\n    }\n";
        }
        WriteMembers(o, f, i, i);
        o << "};\n\n";
    }
    // Registration runs as the initialiser of a namespace-scope constant, so no code has to call
    // it, but it happens only in programs that link this object file.
    o << "[[maybe_unused]] const bool proxiesRegistered = [] {\n";
    for (const ResolvedInterface& i : f.interfaces) {
        // This filter must match the one in the class loop, or a factory would name a class that
        // was not written.
        if (!Crosses(i)) continue;
        o << "    kp::com::RegisterProxyFactory(" << i.iidName
          << ", [](kp::com::ProxyManager& m, const InterfaceDesc* d) -> kp::com::InterfaceProxy* { return new Proxy_"
          << i.name << "(m, d); });\n";
    }
    o << "    return true;\n}();\n\n}  // namespace\n";
    return o.str();
}

}  // namespace kp::idlc
