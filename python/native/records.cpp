/*
 * Converts between VT_RECORD values and Python record objects, field by field, driven by a
 * RecordDesc that gives each field's type and offset. Toward Python, FieldsToPython reads the raw
 * memory into a dict and hands it to the class ClassFor finds. Toward COM, RecordToVariant finds
 * the description by the class's __record_guid__, allocates the record and lets FillFields write
 * into it. Both directions recurse for nested records, which lie inside the outer record's memory.
 */
#include "python/native/records.h"

#include <string>

#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/automation/record_info.h"
#include "python/native/com_error.h"
#include "python/native/variant_convert.h"

namespace py = pybind11;
using kp::com::RecordDesc;
using kp::com::RecordFieldDesc;

namespace kavroqx {
namespace {

// The generated modules that hold the records' classes.
const char* const kRecordModules[] = {"kavroqx.KavroQxS", "kavroqx.KavroQx"};

py::object ClassFor(const RecordDesc& d)
{
    // A module that fails to import is passed over. The name alone is not enough for a match: the
    // class's __record_guid__ must also equal the description's.
    for (const char* name : kRecordModules) {
        py::object module;
        try {
            module = py::module_::import(name);
        } catch (py::error_already_set&) {
            continue;
        }
        if (!py::hasattr(module, d.name)) continue;
        py::object cls = module.attr(d.name);
        if (!py::hasattr(cls, "__record_guid__")) continue;
        GUID guid{};
        if (kp::guid::Parse(cls.attr("__record_guid__").cast<std::string>(), guid) && guid == d.guid) return cls;
    }
    return py::none();
}

py::object FieldsToPython(const RecordDesc& d, const uint8_t* base)
{
    py::dict fields;
    for (uint16_t i = 0; i < d.fieldCount; ++i) {
        const RecordFieldDesc& f = d.fields[i];
        const uint8_t* at = base + f.offset;
        if (f.vt == VT_RECORD) {
            if (!f.record) ThrowError(DISP_E_BADVARTYPE, nullptr, f.name);
            fields[f.name] = FieldsToPython(*f.record, at);
            continue;
        }
        // A view of the field: FromVariant copies what it points at.
        VARIANT view;
        VariantInit(&view);
        // For a VT_I4 field at offset 8, the view is VT_BYREF | VT_I4 pointing at base + 8. It
        // owns nothing, so it is not cleared.
        view.vt = VARTYPE(VT_BYREF | f.vt);
        view.byref = const_cast<uint8_t*>(at);
        fields[f.name] = FromVariant(view);
    }
    py::object cls = ClassFor(d);
    return cls.is_none() ? py::object(fields) : cls(**fields);
}

// Releases the record info on every way out of FillFields, the exceptions included.
struct InfoRef {
    IRecordInfo* info;
    ~InfoRef()
    {
        if (info) info->Release();
    }
};

[[noreturn]] void FieldError(const RecordDesc& d, const RecordFieldDesc& f, const std::string& why)
{
    throw py::type_error(std::string(d.name) + "." + f.name + ": " + why);
}

void FillFields(const RecordDesc& d, uint8_t* base, py::handle value)
{
    InfoRef info{kp::com::CreateRecordInfo(d)};
    if (!info.info) throw std::bad_alloc();
    for (uint16_t i = 0; i < d.fieldCount; ++i) {
        const RecordFieldDesc& f = d.fields[i];
        if (!py::hasattr(value, f.name)) FieldError(d, f, "missing");
        py::object item = value.attr(f.name);
        if (f.vt == VT_RECORD) {
            if (!f.record) FieldError(d, f, "no layout");
            if (!IsRecord(item) || item.get_type().attr("__name__").cast<std::string>() != f.record->name)
                FieldError(d, f, std::string("takes a ") + f.record->name);
            // Written in place: an inner record at offset 16 with a field at 8 puts that field at
            // base + 24.
            FillFields(*f.record, base + f.offset, item);
            continue;
        }
        VARIANT v;
        ToVariant(item, v);
        HRESULT hr = info.info->PutField(INVOKE_PROPERTYPUT, base, kp::text::ToUtf16(f.name).c_str(), &v);
        // Cleared before the result is checked, since FieldError throws and would leave the value
        // behind.
        VariantClear(&v);
        if (FAILED(hr))
            FieldError(d, f, "takes a value of type " + std::string(f.typeName) + ", not " +
                                 item.get_type().attr("__name__").cast<std::string>());
    }
}

}  // namespace

bool IsRecord(py::handle value) { return py::hasattr(value.get_type(), "__record_guid__"); }

void RecordToVariant(py::handle value, VARIANT& out)
{
    VariantInit(&out);
    const std::string name = value.get_type().attr("__name__").cast<std::string>();
    GUID guid{};
    const RecordDesc* d = nullptr;
    if (kp::guid::Parse(value.get_type().attr("__record_guid__").cast<std::string>(), guid))
        d = kp::com::FindRecord(guid);
    if (!d) throw py::type_error("the record " + name + " is not described by a loaded type library");
    if (FAILED(kp::com::InitRecordVariant(out, *d))) throw std::bad_alloc();
    try {
        FillFields(*d, static_cast<uint8_t*>(out.pvRecord), value);
    } catch (...) {
        // No value goes back to the caller on failure, so the partly filled record is freed here.
        VariantClear(&out);
        throw;
    }
}

py::object RecordFromVariant(const VARIANT& value)
{
    const RecordDesc* d = kp::com::RecordDescOf(value.pRecInfo);
    // The type is checked before the data: an undescribed record raises even when its pvRecord is
    // null, and a described one with null gives None.
    if (!d) ThrowError(DISP_E_BADVARTYPE, nullptr, "record of an undescribed type");
    if (!value.pvRecord) return py::none();
    return FieldsToPython(*d, static_cast<const uint8_t*>(value.pvRecord));
}

}  // namespace kavroqx
