/*
 * Stores sinks and their cookies in two parallel arrays, where a null sink marks a free slot that
 * Add fills before growing. It takes no lock and counts no references; both are left to the
 * caller.
 */
#include "platform/com/atl/sink_array.h"

#include <cstdlib>

CComDynamicUnkArray::~CComDynamicUnkArray()
{
    std::free(m_ppUnk);
    std::free(m_pCookies);
}

DWORD CComDynamicUnkArray::Add(IUnknown* pUnk)
{
    if (!pUnk) return 0;
    DWORD cookie = m_dwNextCookie;
    if (cookie == 0) return 0;  // all 2^32 - 1 cookies handed out
    for (int i = 0; i < m_nSize; ++i) {
        if (!m_ppUnk[i]) {
            m_ppUnk[i] = pUnk;
            m_pCookies[i] = cookie;
            ++m_dwNextCookie;
            return cookie;
        }
    }
    if (m_nSize == m_nCapacity) {
        // Capacity goes 0, 4, 8, 16: a fifth sink with four slots taken grows it to 8.
        int capacity = m_nCapacity ? m_nCapacity * 2 : 4;
        auto* unks = static_cast<IUnknown**>(std::realloc(m_ppUnk, sizeof(IUnknown*) * size_t(capacity)));
        if (!unks) return 0;
        // Stored at once because realloc may have freed the old block. If the cookie array then
        // fails to grow, m_nCapacity keeps its old value and the next Add retries both.
        m_ppUnk = unks;
        auto* cookies = static_cast<DWORD*>(std::realloc(m_pCookies, sizeof(DWORD) * size_t(capacity)));
        if (!cookies) return 0;
        m_pCookies = cookies;
        m_nCapacity = capacity;
    }
    m_ppUnk[m_nSize] = pUnk;
    m_pCookies[m_nSize] = cookie;
    ++m_nSize;
    ++m_dwNextCookie;
    return cookie;
}

BOOL CComDynamicUnkArray::Remove(DWORD dwCookie)
{
    if (dwCookie == 0) return FALSE;
    for (int i = 0; i < m_nSize; ++i) {
        if (m_ppUnk[i] && m_pCookies[i] == dwCookie) {
            // The slot is emptied, not closed up, so other sinks keep their indexes.
            m_ppUnk[i] = nullptr;
            m_pCookies[i] = 0;
            return TRUE;
        }
    }
    return FALSE;
}

IUnknown* CComDynamicUnkArray::GetUnknown(DWORD dwCookie) const
{
    if (dwCookie == 0) return nullptr;
    for (int i = 0; i < m_nSize; ++i)
        if (m_ppUnk[i] && m_pCookies[i] == dwCookie) return m_ppUnk[i];
    return nullptr;
}
