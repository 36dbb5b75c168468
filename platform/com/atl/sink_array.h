// CComDynamicUnkArray: the growable array of a connection point's sinks. A removed sink
// leaves an empty slot (indexes stay put while a fire loop walks them); cookies are never
// reused, so a stale cookie cannot remove another client's sink.
#pragma once

#include "platform/com/runtime/unknwn.h"

class KP_API CComDynamicUnkArray {
public:
    CComDynamicUnkArray() = default;
    CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
    CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;
    // Releases nothing: the connection point releases its sinks.
    ~CComDynamicUnkArray();

    // Stores the pointer (no reference is taken) and returns its cookie; 0 when out of memory.
    DWORD Add(IUnknown* pUnk);
    // FALSE when no sink has that cookie.
    BOOL Remove(DWORD dwCookie);
    // The sink of a cookie, or null.
    IUnknown* GetUnknown(DWORD dwCookie) const;
    // Number of slots, empty ones included.
    int GetSize() const { return m_nSize; }
    // The sink in slot i; null for an empty slot or an index outside the array.
    IUnknown* GetAt(int nIndex) const { return nIndex >= 0 && nIndex < m_nSize ? m_ppUnk[nIndex] : nullptr; }

private:
    IUnknown** m_ppUnk = nullptr;
    DWORD* m_pCookies = nullptr;
    int m_nSize = 0;
    int m_nCapacity = 0;
    DWORD m_dwNextCookie = 1;
};
