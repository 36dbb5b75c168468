// Proxies and stubs of the standard interfaces, written by hand because their members do
// not fit the descriptions (counted arrays, IIDs by reference, DISPPARAMS): IDispatch (also
// for every dispinterface), IEnumVARIANT, IConnectionPointContainer, IConnectionPoint and
// ISupportErrorInfo.
#pragma once

#include "platform/com/runtime/proxy_manager.h"

namespace kp::com {

// Vtable slots of IDispatch's members that travel.
inline constexpr uint16_t kSlotGetTypeInfo = 4;  // answered with the IID its type information describes
inline constexpr uint16_t kSlotGetIDsOfNames = 5;
inline constexpr uint16_t kSlotInvoke = 6;

// Null for an interface that is not one of these (nor a dispinterface).
ProxyFactory StandardProxyFactory(REFIID iid);

// Stub side: runs member `slot` of `itf` (the object's pointer for the interface) with the
// request's parameters and writes the out part of the reply. Returns the call's result.
using StubCall = HRESULT (*)(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out, ObjRefCodec& refs);
// Null when `iid` has no hand-written stub.
StubCall StandardStub(REFIID iid);
// IDispatch's members of any dispatchable interface.
HRESULT DispatchStub(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out, ObjRefCodec& refs);

// Names for a log line: the standard interface's (null for others) and the member at `slot`
// of a standard or dispatchable interface (null when the slot is a described member's).
const char* StandardInterfaceName(REFIID iid);
const char* StandardMemberName(REFIID iid, uint16_t slot, bool dispatchable);

// The part of Invoke's reply after the frame's HRESULT. The new values of by-reference
// arguments go where `params` points them; without `params` they are read and dropped.
HRESULT ReadInvokeReply(FrameReader& r, ObjRefCodec& refs, HRESULT& invokeHr, VARIANT* result, EXCEPINFO* excepInfo,
                        UINT* argErr, DISPPARAMS* params);

}  // namespace kp::com
