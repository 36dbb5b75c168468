// Range objects: two bounds and an increment of one numeric type. A value is clipped to the
// bounds and snapped to the grid of the increment, which starts at the smaller bound. Either
// field may hold the larger bound. The arithmetic runs in 64 bits (double for the floating
// types), so no difference of two bounds overflows.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "idl/KolParam2.h"
#include "platform/com/automation/variant.h"

class IKolParameterRange {
public:
    virtual ~IKolParameterRange() = default;

    // Lower bound 0, increment 0, upper bound 100.
    virtual HRESULT ResetRange() = 0;
    virtual HRESULT GetIncrement(VARIANT* pVal) = 0;
    virtual HRESULT PutIncrement(const VARIANT& val) = 0;
    virtual HRESULT GetLowerBound(VARIANT* pVal) = 0;
    virtual HRESULT PutLowerBound(const VARIANT& val) = 0;
    virtual HRESULT GetUpperBound(VARIANT* pVal) = 0;
    virtual HRESULT PutUpperBound(const VARIANT& val) = 0;
    // Clips and snaps the value in place; pIndex (may be null) gets its 1-based grid index.
    // S_OK or KOLPARAM_S_CLIPPED.
    virtual HRESULT Validate(VARIANT* pVal, LONG* pIndex) = 0;
    virtual VARTYPE GetVarType() const = 0;
    // The grid point of a 1-based index.
    virtual HRESULT ValueFromIndex(LONG index, VARIANT* pVal) = 0;
};

// A range object for VARTYPE VT; setters refuse a change that leaves the range with too many
// steps, and NaN values, bounds and increments (DISP_E_OVERFLOW), changing nothing.
template <class T, VARTYPE VT>
class CKolParamImplRange : public IKolParameterRange {
public:
    // The type the range computes in.
    using Wide = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;

    HRESULT ResetRange() override
    {
        m_increment = T(0);
        m_lower = T(0);
        m_upper = T(100);
        return S_OK;
    }
    HRESULT GetIncrement(VARIANT* pVal) override { return Get(m_increment, pVal); }
    HRESULT GetLowerBound(VARIANT* pVal) override { return Get(m_lower, pVal); }
    HRESULT GetUpperBound(VARIANT* pVal) override { return Get(m_upper, pVal); }

    HRESULT PutIncrement(const VARIANT& val) override
    {
        T inc{};
        HRESULT hr = Read(val, inc);
        if (FAILED(hr)) return hr;
        // 2^63 steps or more cannot be counted.
        if (inc != T(0) && Steps(m_lower, m_upper, inc) >= 9223372036854775808.0) return KOLPARAM_E_TOOMANYSTEPS;
        m_increment = inc;
        return S_OK;
    }
    HRESULT PutLowerBound(const VARIANT& val) override
    {
        T lower{};
        HRESULT hr = Read(val, lower);
        if (FAILED(hr)) return hr;
        if (m_increment != T(0) && Steps(lower, m_upper, m_increment) >= 2147483647.0) return KOLPARAM_E_TOOMANYSTEPS;
        m_lower = lower;
        return S_OK;
    }
    HRESULT PutUpperBound(const VARIANT& val) override
    {
        T upper{};
        HRESULT hr = Read(val, upper);
        if (FAILED(hr)) return hr;
        if (m_increment != T(0) && Steps(m_lower, upper, m_increment) >= 2147483647.0) return KOLPARAM_E_TOOMANYSTEPS;
        m_upper = upper;
        return S_OK;
    }

    HRESULT Validate(VARIANT* pVal, LONG* pIndex) override
    {
        if (!pVal) return E_POINTER;
        T value{};
        HRESULT hr = Read(*pVal, value);
        if (FAILED(hr)) return hr;
        Wide v = Wide(value), lo = Lo(), hi = Hi(), inc = Inc();
        int64_t n = WholeSteps();
        int64_t index = 0;
        hr = S_OK;
        if (v < lo) {
            v = lo;
            index = 1;
            hr = KOLPARAM_S_CLIPPED;
        } else if (v > hi) {
            v = hi;
            index = inc == Wide(0) ? 0 : SatAdd(n, 1);
            hr = KOLPARAM_S_CLIPPED;
        } else if (inc != Wide(0)) {
            int64_t k = Truncate((v - lo) / inc);
            if (k > n) {
                v = hi;
                index = SatAdd(n, 1);
                hr = KOLPARAM_S_CLIPPED;
            } else {
                Wide g = lo + Wide(k) * inc;
                // Half-way goes down; rounding up in a partial last step stops at the bound.
                if ((v - g) * Wide(2) > inc) g = g + inc > hi ? hi : g + inc;
                v = g;
                index = SatAdd(k, 1);
            }
        }
        VariantClear(pVal);
        Set(T(v), pVal);
        if (pIndex) *pIndex = index > INT32_MAX ? INT32_MAX : LONG(index);
        return hr;
    }

    VARTYPE GetVarType() const override { return VT; }

    HRESULT ValueFromIndex(LONG index, VARIANT* pVal) override
    {
        if (!pVal) return E_POINTER;
        VariantClear(pVal);
        pVal->vt = VT;
        if (index < 1) return KOLPARAM_S_CLIPPED;
        if (m_increment == T(0)) return KOLPARAM_E_ZEROINCREMENT;
        int64_t n = WholeSteps();
        int64_t step = int64_t(index) - 1;
        HRESULT hr = S_OK;
        if (step > n) {
            step = n;
            hr = KOLPARAM_S_CLIPPED;
        }
        Set(T(Lo() + Wide(step) * Inc()), pVal);
        return hr;
    }

    // The owner's direct access to the fields (no check).
    T Lower() const { return m_lower; }
    T Upper() const { return m_upper; }
    T Increment() const { return m_increment; }
    void SetLower(T lower) { m_lower = lower; }
    void SetUpper(T upper) { m_upper = upper; }
    void SetRangeFields(T lower, T upper, T increment)
    {
        m_lower = lower;
        m_upper = upper;
        m_increment = increment;
    }

protected:
    T m_increment = T(0);
    T m_lower = T(0);
    T m_upper = T(100);

private:
    Wide Lo() const { return m_lower < m_upper ? Wide(m_lower) : Wide(m_upper); }
    Wide Hi() const { return m_lower < m_upper ? Wide(m_upper) : Wide(m_lower); }
    // The grid runs upwards from the smaller bound whatever the increment's sign.
    Wide Inc() const { return m_increment < T(0) ? -Wide(m_increment) : Wide(m_increment); }

    static double Steps(T a, T b, T inc)
    {
        double diff = double(Wide(a) > Wide(b) ? Wide(a) - Wide(b) : Wide(b) - Wide(a));
        double i = std::fabs(double(inc));
        return diff / i;
    }
    // Whole steps between the bounds; -1 without an increment.
    int64_t WholeSteps() const
    {
        if (m_increment == T(0)) return -1;
        return Truncate((Hi() - Lo()) / Inc());
    }
    static int64_t Truncate(Wide q)
    {
        if constexpr (std::is_floating_point_v<Wide>) {
            if (!(q < 9223372036854775807.0)) return std::isnan(q) ? 0 : INT64_MAX;
            if (q < -9223372036854775807.0) return INT64_MIN;
        }
        return int64_t(q);
    }
    static int64_t SatAdd(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

    // A value of the range's type from a VARIANT of any type.
    static HRESULT Read(const VARIANT& val, T& out)
    {
        VARIANT conv;
        VariantInit(&conv);
        const VARIANT* src = &val;
        if (val.vt != VT) {
            HRESULT hr = VariantChangeType(&conv, &val, 0, VT);
            if (FAILED(hr)) return hr;
            src = &conv;
        }
        out = Field(*src);
        VariantClear(&conv);
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(out)) return DISP_E_OVERFLOW;
        }
        return S_OK;
    }
    static T Field(const VARIANT& v)
    {
        if constexpr (VT == VT_I1) return T(v.cVal);
        else if constexpr (VT == VT_UI1) return T(v.bVal);
        else if constexpr (VT == VT_I2) return T(v.iVal);
        else if constexpr (VT == VT_UI2) return T(v.uiVal);
        else if constexpr (VT == VT_I4) return T(v.lVal);
        else if constexpr (VT == VT_UI4) return T(v.ulVal);
        else if constexpr (VT == VT_R4) return T(v.fltVal);
        else return T(v.dblVal);
    }
    static void Set(T value, VARIANT* pVal)
    {
        pVal->vt = VT;
        if constexpr (VT == VT_I1) pVal->cVal = value;
        else if constexpr (VT == VT_UI1) pVal->bVal = value;
        else if constexpr (VT == VT_I2) pVal->iVal = value;
        else if constexpr (VT == VT_UI2) pVal->uiVal = value;
        else if constexpr (VT == VT_I4) pVal->lVal = value;
        else if constexpr (VT == VT_UI4) pVal->ulVal = value;
        else if constexpr (VT == VT_R4) pVal->fltVal = value;
        else pVal->dblVal = value;
    }
    static HRESULT Get(T value, VARIANT* pVal)
    {
        if (!pVal) return E_POINTER;
        VariantClear(pVal);
        Set(value, pVal);
        return S_OK;
    }
};

// A new range object on the heap for VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4 and
// VT_R8; null for every other type.
IKolParameterRange* NewRangeObject(VARTYPE vt);
