"""Types the stubs name and the package has no class for at run time.

A stub-only module with public names: editors that follow stubs (jedi) skip a private name
imported from another stub, so a private descriptor class would hide every attribute it types.
"""
from typing import Any, Generic, TypeVar, overload

_G = TypeVar("_G")
_S = TypeVar("_S")

class Property(Generic[_G, _S]):
    """An attribute read as one type and assigned as another (a parameter read as its object,
    set with a number; an object property that also takes None)."""
    @overload
    def __get__(self, obj: None, owner: Any) -> property: ...
    @overload
    def __get__(self, obj: object, owner: Any) -> _G: ...
    def __set__(self, obj: object, value: _S) -> None: ...
