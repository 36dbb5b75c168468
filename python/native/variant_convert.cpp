/*
 * Converts values between Python and VARIANT in both directions. ToVariant picks the VARIANT type
 * from the Python value alone; ToVariantAs first checks the value against a declared type, throws
 * ArgumentRefused for what does not fit, and otherwise mostly ends in ToVariant. FromVariant goes
 * the other way and is called again for array elements, as ToVariant is for the items of lists and
 * tuples. ToVariant and ToVariantAs start with VariantInit on the output, so a VARIANT that still
 * owns something must be cleared before it is passed in. The code uses the Python C API throughout
 * and needs the GIL.
 */
#include "python/native/variant_convert.h"

#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/base/bstr.h"
#include "platform/com/automation/safearray.h"
#include "python/native/com_error.h"
#include "python/native/dispatch_object.h"
#include "python/native/records.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

// DATE: days since 30 December 1899, the fraction the time of day (also before the epoch,
// where the integer part counts back and the fraction forward).
py::object DateToPython(double date)
{
    py::module_ dt = py::module_::import("datetime");
    // trunc rounds towards zero, so -1.25 splits into day -1 and fraction 0.25, which is 29
    // December 1899, 06:00.
    double days = std::trunc(date);
    double fraction = std::fabs(date - days);
    // Rounded to whole microseconds, the resolution of timedelta. A fraction just below one can
    // round up to a full day, which timedelta then carries into the days.
    int64_t micros = std::llround(fraction * 86400e6);
    py::object epoch = dt.attr("datetime")(1899, 12, 30);
    return epoch + dt.attr("timedelta")(py::arg("days") = days, py::arg("microseconds") = micros);
}

// The inverse of DateToPython. Needs an object with year, month and day at least; errors from the
// attribute calls pass through as Python exceptions.
double DateFromPython(py::handle value)
{
    py::module_ dt = py::module_::import("datetime");
    py::object when = py::reinterpret_borrow<py::object>(value);
    if (!py::isinstance(when, dt.attr("datetime")))  // a date alone: its midnight
        when = dt.attr("datetime")(when.attr("year"), when.attr("month"), when.attr("day"));
    // The zone is dropped and the wall-clock time kept, so 12:00+02:00 is stored as 12:00. Without
    // this the subtraction below would raise, because Python does not mix aware and naive
    // datetimes.
    if (!when.attr("tzinfo").is_none()) when = when.attr("replace")(py::arg("tzinfo") = py::none());
    py::object delta = when - dt.attr("datetime")(1899, 12, 30);
    // timedelta keeps seconds and microseconds non-negative and puts the sign in the days alone:
    // 29 December 1899, 06:00 is -1 day plus 21600 s, so the fraction is 0.25 and the result
    // -1.25.
    int64_t days = delta.attr("days").cast<int64_t>();
    double seconds = delta.attr("seconds").cast<double>() + delta.attr("microseconds").cast<double>() / 1e6;
    double fraction = seconds / 86400.0;
    // Before the epoch the fraction still counts forward from the day's start: the day's
    // number, then the time away from zero.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

std::string Utf8(BSTR s) { return s ? kp::bstr::ToUtf8(s) : std::string(); }

// Most texts are ASCII: straight into the str, without a UTF-8 copy between.
py::str StrOf(BSTR s)
{
    // The stored length is used, not a search for a terminator, so embedded null characters
    // survive in the ASCII path.
    const UINT size = s ? SysStringLen(s) : 0;
    char16_t any = 0;
    // OR-ing all units together shows in one test whether one of them lies outside ASCII: a single
    // bit from 0x80 upwards stays set in the result.
    for (UINT i = 0; i < size; ++i) any |= s[i];
    if (any >= 0x80) return py::str(Utf8(s));
    // A maximum character of 0x7f gives a compact ASCII string with one byte per character, which
    // may be filled in place because nobody else holds the new object yet.
    PyObject* out = PyUnicode_New(Py_ssize_t(size), 0x7f);
    if (!out) throw py::error_already_set();
    Py_UCS1* chars = PyUnicode_1BYTE_DATA(out);
    for (UINT i = 0; i < size; ++i) chars[i] = Py_UCS1(s[i]);
    return py::reinterpret_steal<py::str>(out);
}

// Decimal and currency through their exact text.
py::object DecimalFromVariant(const VARIANT& v)
{
    VARIANT text;
    VariantInit(&text);
    // Going through a string avoids a binary double, so a currency of 0.1 becomes Decimal('0.1')
    // and not its nearest binary fraction.
    if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) ThrowError(DISP_E_TYPEMISMATCH, nullptr, "decimal value");
    std::string s = Utf8(text.bstrVal);
    VariantClear(&text);
    return py::module_::import("decimal").attr("Decimal")(s);
}

// Reads element i of a one-dimensional array. VARIANT elements are read in place; others are
// presented as a by-reference VARIANT, which FromVariant copies before use. The local v owns
// nothing and is therefore not cleared, and the array keeps its elements.
py::object ElementFromArray(const SAFEARRAY* psa, VARTYPE elem, ULONG i)
{
    VARIANT v;
    VariantInit(&v);
    const auto* base = static_cast<const uint8_t*>(psa->pvData);
    if (elem == VT_VARIANT) return FromVariant(reinterpret_cast<const VARIANT*>(base)[i]);
    v.vt = VARTYPE(elem | VT_BYREF);
    // The byte offset is index times element size: element 3 of an array of 4-byte longs starts at
    // byte 12.
    v.byref = const_cast<uint8_t*>(base + size_t(i) * psa->cbElements);
    return FromVariant(v);
}

py::object ArrayFromVariant(const SAFEARRAY* psa, VARTYPE elem)
{
    // A null array reads as an empty list, whatever its element type, so an absent byte array
    // gives [] and not b"".
    if (!psa) return py::list();
    ULONG n = psa->rgsabound[0].cElements;
    if (elem == VT_UI1 && SafeArrayGetDim(const_cast<SAFEARRAY*>(psa)) == 1)
        return py::bytes(static_cast<const char*>(psa->pvData), n);
    // Nested lists: the first bound varies slowest in our row-major view of the dimensions.
    UINT dims = SafeArrayGetDim(const_cast<SAFEARRAY*>(psa));
    // Only here is n the full element count; with more dimensions it would cover just one bound,
    // so such arrays are rejected below.
    if (dims <= 1) {
        py::list out;
        for (ULONG i = 0; i < n; ++i) out.append(ElementFromArray(psa, elem, i));
        return out;
    }
    // The platform's arrays are one-dimensional; deeper shapes come as arrays of arrays.
    ThrowError(DISP_E_BADVARTYPE, nullptr, "array of more than one dimension");
}

// Builds an array of VARIANTs, so the items may differ in type. A nested list becomes an array
// inside its element, and None becomes VT_EMPTY because the nullObject flag is not passed on.
void ArrayToVariant(py::handle seq, VARIANT& out)
{
    py::sequence items = py::reinterpret_borrow<py::sequence>(seq);
    const ULONG n = ULONG(py::len(items));
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, n);
    if (!psa) throw std::bad_alloc();
    auto* data = static_cast<VARIANT*>(psa->pvData);
    try {
        // SafeArrayCreateVector zeroes the elements, which makes them VT_EMPTY. If an item fails
        // halfway, SafeArrayDestroy can therefore clear converted and untouched elements alike.
        for (ULONG i = 0; i < n; ++i) ToVariant(items[i], data[i]);
    } catch (...) {
        SafeArrayDestroy(psa);
        throw;
    }
    // Set only after every item succeeded; after a failure out stays empty and does not point to
    // the destroyed array.
    out.vt = VT_ARRAY | VT_VARIANT;
    out.parray = psa;
}

}  // namespace

// Tries the Python types in a fixed order, and the order matters: a subclass or a looser test must
// come after the stricter one. What no branch takes, such as a set or a dict, ends in a TypeError.
void ToVariant(py::handle value, VARIANT& out, bool nullObject)
{
    VariantInit(&out);
    if (value.is_none()) {
        if (nullObject) {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
        }
        return;
    }
    // bool is a subclass of int in Python, so it has to be tested first; otherwise True would go
    // out as the VT_I4 value 1.
    if (py::isinstance<py::bool_>(value)) {
        out.vt = VT_BOOL;
        out.boolVal = value.cast<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    }
    if (py::isinstance<py::int_>(value)) {
        // The narrowest of long, 64-bit and unsigned 64-bit that holds it.
        int overflow = 0;
        // The overflow flag reports a value outside 64 signed bits without raising a Python error.
        // 5 becomes VT_I4, 2**31 becomes VT_I8 and 2**63 goes on to the unsigned attempt below.
        int64_t v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow == 0) {
            if (v >= INT32_MIN && v <= INT32_MAX) {
                out.vt = VT_I4;
                out.lVal = LONG(v);
            } else {
                out.vt = VT_I8;
                out.llVal = v;
            }
            return;
        }
        // Fails for 2**64 and above and also for values below -2**63, since a negative number has
        // no unsigned form. The Python error is cleared before the C++ exception replaces it.
        uint64_t u = PyLong_AsUnsignedLongLong(value.ptr());
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw py::type_error("integer too large for a VARIANT");
        }
        out.vt = VT_UI8;
        out.ullVal = u;
        return;
    }
    if (py::isinstance<py::float_>(value)) {
        out.vt = VT_R8;
        out.dblVal = value.cast<double>();
        return;
    }
    if (py::isinstance<py::str>(value)) {
        std::string s = value.cast<std::string>();
        out.vt = VT_BSTR;
        out.bstrVal = kp::bstr::FromUtf8(s);
        if (!out.bstrVal) throw std::bad_alloc();
        return;
    }
    if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value)) {
        std::string b = py::isinstance<py::bytes>(value) ? value.cast<std::string>()
                                                         : std::string(PyByteArray_AsString(value.ptr()),
                                                                       size_t(PyByteArray_Size(value.ptr())));
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, ULONG(b.size()));
        if (!psa) throw std::bad_alloc();
        // An empty bytes value still yields a zero-length array; only the copy is skipped.
        if (!b.empty()) std::memcpy(psa->pvData, b.data(), b.size());
        out.vt = VT_ARRAY | VT_UI1;
        out.parray = psa;
        return;
    }
    if (DispatchObject* obj = AsDispatchObject(value)) {
        out.vt = VT_DISPATCH;
        out.pdispVal = obj->Get();
        // The VARIANT needs a reference of its own, because the caller's VariantClear releases
        // one.
        if (out.pdispVal) out.pdispVal->AddRef();
        return;
    }
    // Integers of other types (numpy's): their value.
    if (PyIndex_Check(value.ptr())) {
        py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        if (!number) throw py::error_already_set();
        // PyNumber_Index returns an int, so this second call ends in the integer branch and does
        // not recurse further.
        ToVariant(number, out, nullObject);
        return;
    }
    py::module_ dt = py::module_::import("datetime");
    // datetime is a subclass of date, so this one test covers both.
    if (py::isinstance(value, dt.attr("date"))) {
        out.vt = VT_DATE;
        out.date = DateFromPython(value);
        return;
    }
    if (py::isinstance(value, py::module_::import("decimal").attr("Decimal"))) {
        std::string text = py::str(value).cast<std::string>();
        VARIANT s;
        VariantInit(&s);
        s.vt = VT_BSTR;
        s.bstrVal = kp::bstr::FromUtf8(text);
        // The Decimal travels as text and is parsed into VT_DECIMAL. The temporary string is
        // cleared before the result is examined, so the failure path does not leak it.
        HRESULT hr = VariantChangeType(&out, &s, 0, VT_DECIMAL);
        VariantClear(&s);
        if (FAILED(hr)) ThrowError(hr, nullptr, "decimal value");
        return;
    }
    // Only list and tuple count as arrays here; other iterables are not unrolled.
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        ArrayToVariant(value, out);
        return;
    }
    if (IsRecord(value)) {
        RecordToVariant(value, out);
        return;
    }
    throw py::type_error("no VARIANT form for a value of type " +
                         py::str(value.get_type().attr("__name__")).cast<std::string>());
}

namespace {

// The limits of an integer type. low is signed and high unsigned because no single 64-bit type
// holds both -2**63 and 2**64 - 1; when integer is false the limits mean nothing.
struct IntegerRange {
    bool integer;
    int64_t low;
    uint64_t high;
};

// Also serves as the test for "is this an integer type". VT_BOOL is not in the list and so has its
// own branch in ToVariantAs.
IntegerRange RangeOf(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: return {true, INT8_MIN, INT8_MAX};
    case VT_UI1: return {true, 0, UINT8_MAX};
    case VT_I2: return {true, INT16_MIN, INT16_MAX};
    case VT_UI2: return {true, 0, UINT16_MAX};
    case VT_I4:
    case VT_INT:
    case VT_ERROR: return {true, INT32_MIN, INT32_MAX};
    case VT_UI4:
    case VT_UINT: return {true, 0, UINT32_MAX};
    case VT_I8: return {true, INT64_MIN, INT64_MAX};
    case VT_UI8: return {true, 0, UINT64_MAX};
    default: return {false, 0, 0};
    }
}

std::string Repr(py::handle value) { return py::repr(value).cast<std::string>(); }

// The closing half of a refusal message; it starts with "where", so the caller supplies the words
// before it.
std::string Wanted(VARTYPE vt)
{
    const IntegerRange r = RangeOf(vt);
    if (r.integer) return "where a whole number (" + IdlTypeName(vt) + ") is wanted";
    switch (vt) {
    case VT_R4:
    case VT_R8: return "where a number (" + IdlTypeName(vt) + ") is wanted";
    case VT_BSTR: return "where a text (BSTR) is wanted";
    case VT_BOOL: return "where a bool (VARIANT_BOOL) is wanted";
    default: return "where a value of type " + IdlTypeName(vt) + " is wanted";
    }
}

// "12.7 has a fraction, where a whole number (long) is wanted"; by default "is a str".
[[noreturn]] void Refuse(py::handle value, VARTYPE vt, const std::string& why = "")
{
    std::string kind = py::str(value.get_type().attr("__name__")).cast<std::string>();
    // Chosen by the first letter of the type name: "an int", "a str".
    const char* article = kind.find_first_of("aeiouAEIOU") == 0 ? "an " : "a ";
    throw ArgumentRefused{Repr(value) + " " + (why.empty() ? std::string("is ") + article + kind : why) + ", " + Wanted(vt)};
}

bool IsText(py::handle value)
{
    return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr());
}

// The whole number a value stands for, else it is refused: integers and anything with
// __index__ (numpy's integers, parameters that hold one), and floats without a fraction.
py::object WholeNumber(py::handle value, VARTYPE vt)
{
    // bool would pass PyLong_Check as a subclass of int, so it is turned away before that test.
    if (PyBool_Check(value.ptr()) || IsText(value)) Refuse(value, vt);
    if (PyLong_Check(value.ptr())) return py::reinterpret_borrow<py::object>(value);
    if (PyIndex_Check(value.ptr())) {
        if (PyObject* n = PyNumber_Index(value.ptr())) return py::reinterpret_steal<py::object>(n);
        // Only a TypeError means "not an integer" and leads on to the float route; another
        // exception raised by the object's own __index__ is passed to the caller.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();  // a number that is no integer (a parameter holding a float): as a float
    }
    // The nb_float slot is checked first so that only types with a float conversion of their own
    // reach PyNumber_Float.
    PyNumberMethods* nb = Py_TYPE(value.ptr())->tp_as_number;
    if (!PyFloat_Check(value.ptr()) && !(nb && nb->nb_float)) Refuse(value, vt);
    PyObject* f = PyNumber_Float(value.ptr());
    if (!f) {
        PyErr_Clear();
        Refuse(value, vt);
    }
    const double d = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    // Must come before PyLong_FromDouble, which raises for infinities and NaN. NaN would otherwise
    // also be reported as having a fraction, since it differs from itself.
    if (!std::isfinite(d)) Refuse(value, vt, "is not finite");
    if (d != std::trunc(d)) Refuse(value, vt, "has a fraction");
    // The conversion is exact even beyond 64 bits: 1e20 becomes the int 10**20, and the range
    // check in IntegerToVariant then decides.
    return py::reinterpret_steal<py::object>(PyLong_FromDouble(d));
}

// The whole number within the type's range, as the narrowest VARIANT integer that holds it.
void IntegerToVariant(py::handle value, VARTYPE vt, VARIANT& out)
{
    py::object n = WholeNumber(value, vt);
    const IntegerRange r = RangeOf(vt);
    int overflow = 0;
    const int64_t v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    bool inside = false;
    // The v < 0 test keeps a negative number from being cast to a huge unsigned one. For VT_I4, -5
    // passes low and is inside; for VT_UI1, 255 is inside while 256 exceeds high and -1 fails low.
    if (overflow == 0) inside = v >= r.low && (v < 0 || uint64_t(v) <= r.high);
    else if (overflow > 0 && r.high == UINT64_MAX) {
        // Called only for its error state: 2**64 - 1 fits, 2**64 raises OverflowError. The error
        // is cleared because the refusal below is reported as ArgumentRefused.
        PyLong_AsUnsignedLongLong(n.ptr());
        inside = !PyErr_Occurred();
        PyErr_Clear();
    }
    if (!inside) {
        const std::string low = std::to_string(r.low), high = std::to_string(r.high);
        throw ArgumentRefused{Repr(n) + " is out of the range of a " + IdlTypeName(vt) + " (" + low + " to " + high + ")",
                              true};
    }
    // The declared type limits the value but does not set the VARIANT's type: 200 for a VT_UI1
    // goes out as VT_I4.
    ToVariant(n, out, false);
}

}  // namespace

std::string IdlTypeName(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: return "char";
    case VT_UI1: return "unsigned char";
    case VT_I2: return "short";
    case VT_UI2: return "unsigned short";
    case VT_I4: return "long";
    case VT_INT: return "int";
    case VT_ERROR: return "SCODE";
    case VT_UI4: return "unsigned long";
    case VT_UINT: return "unsigned int";
    case VT_I8: return "__int64";
    case VT_UI8: return "unsigned __int64";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_DATE: return "DATE";
    case VT_CY: return "CURRENCY";
    case VT_DECIMAL: return "DECIMAL";
    case VT_VARIANT: return "VARIANT";
    case VT_DISPATCH: return "IDispatch*";
    case VT_UNKNOWN: return "IUnknown*";
    // Every type with the array bit gets one name, whatever its elements; the remaining ones show
    // their number.
    default: return (vt & VT_ARRAY) ? "SAFEARRAY" : "type " + std::to_string(vt);
    }
}

// Object and VARIANT types are handed to ToVariant unchecked, None is then refused for the rest,
// and the integer types go to IntegerToVariant before the switch handles what is left.
void ToVariantAs(py::handle value, VARTYPE vt, VARIANT& out)
{
    VariantInit(&out);
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return ToVariant(value, out, true);  // None: no object
    if (vt == VT_VARIANT) return ToVariant(value, out, false);                      // None: empty
    if (value.is_none()) throw ArgumentRefused{"None given " + Wanted(vt)};
    if (RangeOf(vt).integer) return IntegerToVariant(value, vt, out);
    switch (vt) {
    case VT_R4:
    case VT_R8: {
        // PyFloat_AsDouble would accept True as 1.0, so bools are refused beforehand.
        if (PyBool_Check(value.ptr()) || IsText(value)) Refuse(value, vt);
        // Floats, integers and anything with __float__ or __index__ (numpy's numbers).
        const double d = PyFloat_AsDouble(value.ptr());
        // -1.0 is both the error mark and an ordinary value, so the Python error state has to
        // confirm a failure. An int such as 10**400 is too large for a double and is reported as
        // out of range, not as a wrong kind.
        if (d == -1.0 && PyErr_Occurred()) {
            const bool tooLarge = PyErr_ExceptionMatches(PyExc_OverflowError);
            PyErr_Clear();
            if (tooLarge) throw ArgumentRefused{Repr(value) + " is out of the range of a " + IdlTypeName(vt), true};
            Refuse(value, vt);
        }
        // VT_R4 is sent as VT_R8 too; the value is not narrowed here.
        out.vt = VT_R8;
        out.dblVal = d;
        return;
    }
    case VT_BSTR:
        // bytes are refused here although ToVariant knows them, because it would make a byte array
        // of them and not a text.
        if (!PyUnicode_Check(value.ptr())) Refuse(value, vt);
        return ToVariant(value, out, false);
    case VT_BOOL:
        if (PyBool_Check(value.ptr())) return ToVariant(value, out, false);
        // An integer: true unless 0.
        if (PyFloat_Check(value.ptr()) || IsText(value) || !PyIndex_Check(value.ptr())) Refuse(value, vt);
        out.vt = VT_BOOL;
        // The int returned by WholeNumber is a temporary that lives until the end of this
        // statement, long enough for PyObject_IsTrue.
        out.boolVal = PyObject_IsTrue(WholeNumber(value, vt).ptr()) ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    default:
        if (PyBool_Check(value.ptr())) Refuse(value, vt);
        try {
            return ToVariant(value, out, false);
        } catch (const py::type_error& e) {
            // Turns ToVariant's "no VARIANT form" into the refusal callers of this function
            // expect; other exceptions pass through unchanged.
            throw ArgumentRefused{e.what()};
        }
    }
}

py::object FromVariant(const VARIANT& value)
{
    const VARIANT* v = &value;
    VARIANT deref;
    VariantInit(&deref);
    if (value.vt & VT_BYREF) {
        // VariantCopyInd follows the reference and makes a copy that deref owns, so the referenced
        // original is left alone.
        if (FAILED(VariantCopyInd(&deref, &value))) ThrowError(DISP_E_BADVARTYPE, nullptr, "reference value");
        v = &deref;
    }
    // Clears deref on every way out, exceptions included. Without a reference deref is still
    // VT_EMPTY, the clearing does nothing, and the caller's value stays untouched.
    struct Clear {
        VARIANT& v;
        ~Clear() { VariantClear(&v); }
    } clear{deref};
    // The array bit is combined with the element type, so it must be split off before the switch,
    // whose cases match plain types only.
    if (v->vt & VT_ARRAY) return ArrayFromVariant(v->parray, VARTYPE(v->vt & ~VT_ARRAY));
    switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL: return py::none();
    case VT_I1: return py::int_(v->cVal);
    case VT_UI1: return py::int_(v->bVal);
    case VT_I2: return py::int_(v->iVal);
    case VT_UI2: return py::int_(v->uiVal);
    case VT_I4:
    case VT_INT: return py::int_(v->lVal);
    case VT_UI4:
    case VT_UINT: return py::int_(v->ulVal);
    // An error code comes back as a plain int; it is not raised.
    case VT_ERROR: return py::int_(v->scode);
    case VT_I8: return py::int_(v->llVal);
    case VT_UI8: return py::int_(v->ullVal);
    case VT_R4: return py::float_(v->fltVal);
    case VT_R8: return py::float_(v->dblVal);
    // Compares with VARIANT_FALSE and not VARIANT_TRUE (-1), so another non-zero value also reads
    // as True.
    case VT_BOOL: return py::bool_(v->boolVal != VARIANT_FALSE);
    case VT_BSTR: return StrOf(v->bstrVal);
    case VT_DATE: return DateToPython(v->date);
    case VT_CY:
    case VT_DECIMAL: return DecimalFromVariant(*v);
    case VT_DISPATCH: return WrapDispatch(v->pdispVal);
    case VT_RECORD: return RecordFromVariant(*v);
    case VT_UNKNOWN: {
        if (!v->punkVal) return py::none();
        IDispatch* disp = nullptr;
        // An object that also offers IDispatch gets the late-bound wrapper; otherwise it is
        // wrapped as a bare IUnknown. The reference added by QueryInterface is released once the
        // wrapper exists.
        if (SUCCEEDED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) && disp) {
            py::object wrapped = WrapDispatch(disp);
            disp->Release();
            return wrapped;
        }
        return WrapUnknown(v->punkVal);
    }
    default: ThrowError(DISP_E_BADVARTYPE, nullptr, ("value of type " + std::to_string(v->vt)).c_str());
    }
}

std::string TakeUtf8(BSTR& text)
{
    // The text must be copied before the string is freed. Because text is then null, a second call
    // returns "" and frees nothing twice.
    std::string s = Utf8(text);
    SysFreeString(text);
    text = nullptr;
    return s;
}

}  // namespace kavroqx
