"""The microscope's automation objects from Python.

    import kavroqx
    devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
    device = devices[0]
    print(device.Address)

Objects are late-bound through their own interfaces: reading an attribute gets a property,
assigning puts it, calling calls a method. A failing call raises kavroqx.Error.
"""
from ._native import Dispatch, Error, Events, Member, Object
from . import KavroQx, KavroQxS  # the type libraries' enumerations

__all__ = ["Dispatch", "Error", "Events", "Member", "Object", "KavroQx", "KavroQxS"]
