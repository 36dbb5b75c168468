"""The microscope's automation objects from Python.

    import kavroqx
    root = kavroqx.connect()          # the microscope, bound to the first device
    print(root.Nosepiece.Position)   # a parameter: reads as its value
    devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
    print(devices[0].Address)

Objects are late-bound through their own interfaces: reading an attribute gets a property,
assigning puts it, calling calls a method. Each object is an instance of its interface's class
(kavroqx.KavroQx.IZDrive, ...), which help() describes and the typing stubs name. The objects' state follows the device by itself:
the package runs the message loop on which the client library's objects take the server's
status texts. A failing call raises kavroqx.Error (or the subclass that is also Python's own
TypeError, OverflowError, IndexError or ConnectionError); a put that the parameter clipped to
its range warns with kavroqx.ClippedWarning. Calls and errors are logged at DEBUG on the
logger "kavroqx".

Collections count in their own base, as their Item does: the server's device collections
from 0, the client library's element collections from 1. Negative indexes count from the end
(-1 is the last item) and slices take bounds in the same base: ``objectives[1:3]`` is items 1
and 2 of a collection that counts from 1.

Moves that need not block: put the device's ``Overlapped`` to 1 and a move command returns at
once; ``device.WaitForDevice(timeout_ms)`` waits for its end later, while the script does other
work in between. Ctrl+C during a blocking call raises KeyboardInterrupt at once; the move
itself goes on, since the devices have no stop command.
"""
import logging as _logging
import os as _os
import pathlib as _pathlib
import types as _types


def _find_build_tree_registry() -> None:
    """Run from a build tree without a registry named: the one `make run` registered into."""
    if "KAVRO_REGISTRY_DIR" in _os.environ:
        return
    build = _pathlib.Path(__file__).resolve().parent.parent.parent
    run = build / "run"
    if not (build / "CMakeCache.txt").is_file() or not (run / "registry").is_dir():
        return
    _os.environ["KAVRO_REGISTRY_DIR"] = str(run / "registry")
    _os.environ.setdefault("KAVRO_APPDATA_DIR", str(run / "data"))
    _os.environ.setdefault("KAVRO_PROGRAM_FILES", str(build))


_find_build_tree_registry()

from . import _runtime  # noqa: E402

_runtime.load()

from ._native import (  # noqa: E402  (the registry is chosen before the platform starts)
    ArgumentError,
    ArgumentOverflowError,
    ClippedWarning,
    DisconnectedError,
    Dispatch,
    Error,
    Events,
    IndexOutOfRangeError,
    Member,
    Object,
)
from . import _native  # noqa: E402
from . import KavroQxS, KolParam2, KavroQx  # noqa: E402  (the type libraries: enumerations and interfaces)

from ._version import __version__  # noqa: E402

_logging.getLogger("kavroqx").addHandler(_logging.NullHandler())

ROOT_PROGID = "Kavro.QxScope.KavroQx"
DEVICES_PROGID = "Kavro.KavroQxS.KavroQxDevices"

def _signed(code: int) -> int:
    """An HRESULT as written (0x800401F3) in the form e.hresult has: signed, as HRESULT is."""
    return code - (1 << 32) if code & 0x80000000 else code


_CO_E_CLASSSTRING = _signed(0x800401F3)
_REGDB_E_CLASSNOTREG = _signed(0x80040154)


def _error(cls, description: str, hresult: int, source: str = "kavroqx") -> Error:
    e = cls(f"{description} (0x{hresult & 0xFFFFFFFF:08X})")
    e.hresult, e.description, e.source = _signed(hresult), description, source
    return e


def connect(slot: "int | None" = None) -> Object:
    """The microscope's root object, bound to the device in `slot` of the server's device
    collection, or to the first one when `slot` is None (the root's own choice)."""
    try:
        root = Dispatch(ROOT_PROGID)
    except Error as e:
        if e.hresult not in (_CO_E_CLASSSTRING, _REGDB_E_CLASSNOTREG):
            raise
        registry = _os.environ.get("KAVRO_REGISTRY_DIR", "the user's registry")
        raise _error(
            Error,
            f"the client library is not registered: no {ROOT_PROGID} in {registry}. Register the system "
            "first (`make run` does, into build/run/registry, which the package finds when it is "
            "imported from the build tree), or set KAVRO_REGISTRY_DIR to the registry it was "
            "registered into",
            e.hresult,
        ) from e
    devices = root.Devices
    if devices is None or len(devices) == 0:
        raise _error(Error, "the server lists no device: is the device (or the simulator) set up?", 0x80004005)
    if slot is not None:
        root.Device = devices[slot]
    elif root.Device is None:
        raise _error(Error, "no device could be bound: none is available", 0x80004005)
    return root


class Parameter(KolParam2.IKolParameter):
    """A parameter object (IKolParameter): it acts as its Value in numbers, comparisons and
    text, and its repr shows the value with the unit. Its members are those of the interface."""

    __slots__ = ()
    # Parameter[int] and the like name it with its value's type, as the stubs do.
    __class_getitem__ = classmethod(_types.GenericAlias)

    def __int__(self) -> int:
        return int(self.Value)

    def __float__(self) -> float:
        return float(self.Value)

    def __index__(self) -> int:
        value = self.Value
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"{type(value).__name__} value cannot be an index")
        return value

    def __complex__(self) -> complex:
        return complex(self.Value)

    def __bool__(self) -> bool:
        return bool(self.Value)

    def __str__(self) -> str:
        return str(self.Value)

    def __format__(self, format_spec: str) -> str:
        return format(self.Value, format_spec)

    def __repr__(self) -> str:
        # The value is the device's (steps for a drive); its text is the scaled display form
        # with its unit, so the two never read as one.
        text = self.Text
        if text:
            return f"<IKolParameter {self.Name}: {self.Value!r} ({text})>"
        unit = self.Unit
        return f"<IKolParameter {self.Name}: {self.Value!r}{' ' + unit if unit else ''}>"

    def __round__(self, digits=None):
        return round(self.Value, digits)

    def __eq__(self, other):
        if isinstance(other, Object) and not isinstance(other, Parameter):
            return NotImplemented
        return self.Value == (other.Value if isinstance(other, Parameter) else other)

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    # Its value changes with the device: not a dictionary key.
    __hash__ = None  # type: ignore[assignment]


def _value(x):
    return x.Value if isinstance(x, Parameter) else x


def _forward(name: str) -> None:
    import operator

    op = getattr(operator, name)
    setattr(Parameter, f"__{name}__", lambda self, other: op(self.Value, _value(other)))
    if name not in ("lt", "le", "gt", "ge"):
        setattr(Parameter, f"__r{name}__", lambda self, other: op(_value(other), self.Value))


for _name in ("lt", "le", "gt", "ge", "add", "sub", "mul", "truediv", "floordiv", "mod", "pow"):
    _forward(_name)
Parameter.__neg__ = lambda self: -self.Value  # type: ignore[method-assign]
Parameter.__pos__ = lambda self: +self.Value  # type: ignore[method-assign]
Parameter.__abs__ = lambda self: abs(self.Value)  # type: ignore[method-assign]


def _register_interface_classes() -> None:
    for library in (KavroQxS, KolParam2, KavroQx):
        for value in vars(library).values():
            if isinstance(value, type) and issubclass(value, Object) and value is not Object:
                _native._register_interface_class(value.__name__, value)
    _native._register_interface_class("IKolParameter", Parameter)


_register_interface_classes()

__all__ = [
    "ArgumentError",
    "ArgumentOverflowError",
    "ClippedWarning",
    "DisconnectedError",
    "Dispatch",
    "Error",
    "Events",
    "IndexOutOfRangeError",
    "Member",
    "Object",
    "Parameter",
    "connect",
    "KavroQx",
    "KavroQxS",
    "KolParam2",
    "__version__",
]
