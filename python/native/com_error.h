// Failed calls as Python exceptions: kavroqx.Error with the HRESULT, the description and the
// source, raised as the subclass that is also Python's own type where one fits (TypeError,
// OverflowError, IndexError, ConnectionError). A clipped put warns instead.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/automation/dispatch.h"

namespace kavroqx {

struct ErrorTexts {
    std::string description;
    std::string source;
    std::string note = {};  // added after the description (the code's own text if none)
};

// What a caller adds to the text of a failure with the given final code ("" for nothing).
using ErrorNote = std::function<std::string(HRESULT)>;

// Whether a code says an argument's value was refused by the object (E_INVALIDARG and the
// type libraries' own INVALIDARG codes).
bool IsInvalidArgument(HRESULT hr);

// Creates kavroqx.Error, its subclasses and ClippedWarning in `module`.
void DefineError(pybind11::module_& module);

// The thread's error object, taken out of its slot (empty texts when there is none). Only for
// a call that cleared the slot first, so that what it holds is that call's own.
ErrorTexts TakeErrorInfo();

// Raises the error for `hr`: with what `excep` holds (a DISP_E_EXCEPTION of Invoke; its texts
// are freed), else the code's own text. `what` names the member.
[[noreturn]] void ThrowError(HRESULT hr, EXCEPINFO* excep = nullptr, const char* what = nullptr,
                             const ErrorNote& note = nullptr);
// The same with texts already known; an empty description gives the code's own text.
[[noreturn]] void ThrowError(HRESULT hr, ErrorTexts texts, const char* what);

// Whether the Python exception being raised is a kavroqx.Error.
bool IsError(pybind11::error_already_set& e);
// IndexOutOfRangeError naming the collection's range.
[[noreturn]] void ThrowIndexError(int64_t index, int64_t base, int64_t count);

// Warns (kavroqx.ClippedWarning) when a put's success code says the value was clipped.
void WarnIfClipped(HRESULT hr, const char* what);

// The logger "kavroqx" at DEBUG: a call's line, only when someone listens.
bool LoggingCalls();
void LogCall(const char* kind, const std::string& what);

}  // namespace kavroqx
