// Outgoing interfaces (connection points), class information and property pages.
#pragma once

#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/unknwn.h"

// IConnectionPoint hands out its container and the container finds points, so each name is needed
// before both types are complete.
struct IConnectionPoint;
struct IConnectionPointContainer;

// One live connection: the sink and the cookie that ends it through Unadvise. An enumerator hands
// out pUnk with a reference, which the receiver releases.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

protected:
    // Protected and non-virtual: deleting through the interface pointer does not compile, so an
    // object ends through Release, and no destructor slot enters the vtable.
    ~IEnumConnections() = default;
};
KP_DECLARE_IID(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The cookie written here is the only key Unadvise takes, so the caller keeps it as long as
    // the connection.
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

protected:
    ~IConnectionPoint() = default;
};
KP_DECLARE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};
KP_DECLARE_IID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};
KP_DECLARE_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");

struct IProvideClassInfo : IUnknown {
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;

protected:
    ~IProvideClassInfo() = default;
};
KP_DECLARE_IID(IProvideClassInfo, "B196B283-BAB4-101A-B69C-00AA00341D07");

// Asks GetGUID for the IID of the class's default event dispinterface, which a client can then
// pass to FindConnectionPoint.
#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1

// Derives from IProvideClassInfo, so GetGUID takes the slot after GetClassInfo. The order of
// declaration is the binary contract: add or move nothing.
struct IProvideClassInfo2 : IProvideClassInfo {
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;

protected:
    ~IProvideClassInfo2() = default;
};
KP_DECLARE_IID(IProvideClassInfo2, "A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");

// Counted array of GUIDs, filled by the callee.
struct CAUUID {
    ULONG cElems;
    // Allocated by the callee with the COM task allocator; the caller frees the array.
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pPages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};
KP_DECLARE_IID(ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07");
