"""What the interface classes of the type library modules are made of: an attribute that
reads and sets the object's property, and a call of its method, both late-bound, so the
classes also work when their members are called through the class."""
from typing import Any

from ._native import Object


class _Omitted:
    """An in-out argument left out: the object's own value is used."""

    def __repr__(self) -> str:
        return "<omitted>"


OMITTED: Any = _Omitted()


def attribute(name: str, doc: str, writable: bool) -> property:
    def get(self: Object) -> Any:
        return Object.__getattribute__(self, name)

    def put(self: Object, value: Any) -> None:
        Object.__setattr__(self, name, value)

    return property(get, put if writable else None, doc=doc)


def invoke(obj: Object, name: str, *args: Any) -> Any:
    while args and args[-1] is OMITTED:
        args = args[:-1]
    return Object.__getattribute__(obj, name)(*args)
