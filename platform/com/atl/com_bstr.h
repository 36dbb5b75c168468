// CComBSTR: owns one BSTR. A failed allocation leaves it null (no exception).
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "platform/base/bstr.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"

// Sole owner of the BSTR in m_str: copying allocates a new string, moving and Detach hand the
// pointer over, and the destructor frees it. Assignments and appends build the new string first
// and pass it to Replace, which frees the old one last. Lengths come from the BSTR itself, so
// embedded NULs survive copies between objects.
class CComBSTR {
public:
    CComBSTR() = default;
    explicit CComBSTR(int nSize) : m_str(SysAllocStringLen(nullptr, UINT(nSize))) {}
    CComBSTR(int nSize, LPCOLESTR sz) : m_str(SysAllocStringLen(sz, UINT(nSize))) {}
    CComBSTR(LPCOLESTR psz) : m_str(SysAllocString(psz)) {}
    CComBSTR(LPCSTR pSrc) : m_str(pSrc ? kp::bstr::FromUtf8(pSrc) : nullptr) {}
    // The whole text, NULs included (the LPCSTR form stops at the first).
    static CComBSTR FromUtf8(std::string_view utf8)
    {
        CComBSTR b;
        b.m_str = kp::bstr::FromUtf8(utf8);
        return b;
    }
    CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {}
    CComBSTR(CComBSTR&& src) noexcept : m_str(std::exchange(src.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& src)
    {
        // Equal pointers mean self-assignment or two null strings, and neither needs a copy.
        if (m_str != src.m_str) Replace(src.Copy());
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& src) noexcept
    {
        // std::addressof is needed because operator& is overloaded here and yields the address of
        // m_str.
        if (this != std::addressof(src)) Replace(std::exchange(src.m_str, nullptr));
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR psz)
    {
        // Assigning the object's own buffer changes nothing. A pointer into its middle also works,
        // since the copy is made before the old string is freed.
        if (psz != m_str) Replace(SysAllocString(psz));
        return *this;
    }
    CComBSTR& operator=(LPCSTR psz) { return Replace(psz ? kp::bstr::FromUtf8(psz) : nullptr), *this; }

    operator BSTR() const { return m_str; }
    // For out parameters: the string must be empty (it would leak otherwise).
    BSTR* operator&() { return &m_str; }
    bool operator!() const { return m_str == nullptr; }
    // Null and empty compare equal, as texts.
    bool operator==(const CComBSTR& other) const { return Text() == other.Text(); }
    bool operator==(LPCOLESTR psz) const { return Text() == std::u16string_view(psz ? psz : u""); }

    unsigned int Length() const { return SysStringLen(m_str); }
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    HRESULT CopyTo(BSTR* pbstr) const
    {
        if (!pbstr) return E_POINTER;
        *pbstr = Copy();
        // A null result is an error only if there was something to copy; a null string copies as
        // null with S_OK.
        return (*pbstr || !m_str) ? S_OK : E_OUTOFMEMORY;
    }
    void Attach(BSTR src) { Replace(src); }
    // The caller now owns the string and must free it.
    BSTR Detach() { return std::exchange(m_str, nullptr); }
    void Empty() { Replace(nullptr); }

    HRESULT Append(LPCOLESTR lpsz, int nLen)
    {
        if (nLen <= 0) return S_OK;
        UINT old = Length();
        // The old string stays in place until the joined one is complete. A failed allocation
        // therefore leaves the text unchanged, and a string can be appended to itself.
        BSTR joined = SysAllocStringLen(nullptr, old + UINT(nLen));
        if (!joined) return E_OUTOFMEMORY;
        for (UINT i = 0; i < old; ++i) joined[i] = m_str[i];
        for (int i = 0; i < nLen; ++i) joined[old + UINT(i)] = lpsz[i];
        Replace(joined);
        return S_OK;
    }
    HRESULT Append(LPCOLESTR lpsz) { return lpsz ? Append(lpsz, int(kp::text::Length(lpsz))) : S_OK; }
    HRESULT Append(const CComBSTR& other) { return Append(other.m_str, int(other.Length())); }
    HRESULT Append(LPCSTR lpsz)
    {
        std::u16string wide = kp::text::ToUtf16(lpsz ? lpsz : "");
        return Append(wide.data(), int(wide.size()));
    }
    // The HRESULT is dropped: after a failed allocation the text is simply the old one. Call
    // Append to learn of it.
    CComBSTR& operator+=(LPCOLESTR lpsz) { return Append(lpsz), *this; }
    CComBSTR& operator+=(const CComBSTR& other) { return Append(other), *this; }

    BSTR m_str = nullptr;

private:
    // Substitutes an empty literal for null, so that a null string has a valid zero-length view.
    std::u16string_view Text() const { return std::u16string_view(m_str ? m_str : u"", Length()); }
    void Replace(BSTR next)
    {
        // The member is switched before the old string is freed, so m_str does not point at freed
        // memory in between.
        BSTR old = m_str;
        m_str = next;
        SysFreeString(old);
    }
};
