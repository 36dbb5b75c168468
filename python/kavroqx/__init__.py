"""The microscope's automation objects from Python.

    import kavroqx
    devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
    device = devices[0]
    print(device.Address)

Objects are late-bound through their own interfaces: reading an attribute gets a property,
assigning puts it, calling calls a method. Each object is an instance of its interface's
class (kavroqx.KavroQx.IZDrive, ...), which help() describes. A failing call raises
kavroqx.Error.
"""
import types

from ._native import Dispatch, Error, Events, Member, Object
from . import KavroQxS, KolParam2, KavroQx  # the type libraries: enumerations and interfaces
from . import _native

__version__ = "1.0.0"

# Objects read through a parameter's interface (Position, IsMounted, ...); Parameter[int]
# and the like name them with their value's type, as the stubs do.
Parameter = KolParam2.IKolParameter
Parameter.__class_getitem__ = classmethod(types.GenericAlias)  # type: ignore[attr-defined]


def _register_interfaces() -> None:
    classes = {}
    for library in (KavroQxS, KolParam2, KavroQx):
        for value in vars(library).values():
            iid = getattr(value, "_iid_", None) if isinstance(value, type) else None
            if iid:
                classes[iid] = value
    _native._register_interfaces(classes)


_register_interfaces()

__all__ = ["Dispatch", "Error", "Events", "Member", "Object", "Parameter", "KavroQx", "KavroQxS",
           "KolParam2", "__version__"]
