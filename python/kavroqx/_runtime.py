"""Finds the system's runtime library (libkplat.so.1) for the extension, which links it.

In the build tree and in an installed system the extension finds it by itself, beside the
package folder. A package installed elsewhere (a wheel in a virtual environment) loads it from
the installed system's Bin folder before the extension: the one KAVRO_PROGRAM_FILES names, the
folder of the client library that the registry names, or the install prefix the package was
built for. The wheel carries no copy: the library holds the state that the registered server
and the client library share, so there must be one, the system's own."""
import ctypes
import os
import pathlib
import typing

LIBRARY = "libkplat.so.1"
_ROOT_PROGID = "Kavro.QxScope.KavroQx"
_loaded: "list[ctypes.CDLL]" = []


def _registry_dir() -> "pathlib.Path | None":
    """The registry folder as the runtime chooses it."""
    for name, tail in (("KAVRO_REGISTRY_DIR", ""), ("XDG_CONFIG_HOME", "kavro/registry"),
                       ("HOME", ".config/kavro/registry")):
        value = os.environ.get(name)
        if value:
            return pathlib.Path(value) / tail
    return None


def _unquote(text: str) -> str:
    """A hive's quoted string, up to its first NUL."""
    out = []
    i = 1
    while i < len(text) and text[i] != '"':
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            i += 1
            c = {"0": "\0", "n": "\n", "r": "\r", "t": "\t"}.get(text[i], text[i])
            if text[i] == "x":
                c = chr(int(text[i + 1:i + 3], 16))
                i += 2
        out.append(c)
        i += 1
    return "".join(out).split("\0", 1)[0]


def _default_values(hive: pathlib.Path) -> "dict[str, str]":
    """Each key's default string value, by the key's lower-case path."""
    values: "dict[str, str]" = {}
    key = None
    try:
        lines = hive.read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return values
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1].lower()
        elif key is not None and (line.startswith('@=sz:"') or line.startswith('@=expand_sz:"')):
            values[key] = _unquote(line[line.index('"'):])
    return values


def _registered_folders() -> "typing.Iterator[pathlib.Path]":
    """The folder of the client library the registry names for the microscope's root."""
    registry = _registry_dir()
    if registry is None:
        return
    values = _default_values(registry / "classes.hive")
    clsid = values.get(f"{_ROOT_PROGID}\\clsid".lower())
    if clsid:
        path = values.get(f"clsid\\{clsid}\\inprocserver32".lower())
        if path:
            yield pathlib.Path(path).parent


def _candidates() -> "typing.Iterator[pathlib.Path]":
    # The registered client library's own first: it links the library it lies beside, and a
    # process holds one copy.
    yield from _registered_folders()
    program_files = os.environ.get("KAVRO_PROGRAM_FILES")
    if program_files:
        yield pathlib.Path(program_files) / "Kavro" / "Shared" / "Bin"
        yield pathlib.Path(program_files) / "bin"  # a build tree used as the install
    try:
        from ._version import _install_prefix
    except ImportError:
        return
    yield pathlib.Path(_install_prefix) / "Kavro" / "Shared" / "Bin"


def load() -> None:
    """Loads the system's runtime library when the extension cannot find it from where it lies;
    says where it looked when it is nowhere."""
    package = pathlib.Path(__file__).resolve().parent
    # The extension's own search path: the install's Bin folder, the build tree's bin.
    if (package.parent / LIBRARY).is_file() or (package.parent.parent / "bin" / LIBRARY).is_file():
        return
    looked = []
    for folder in _candidates():
        path = folder / LIBRARY
        looked.append(str(folder))
        if path.is_file():
            _loaded.append(ctypes.CDLL(str(path)))
            return
    raise ImportError(
        f"kavroqx needs the system's {LIBRARY}, and it is not in "
        + (", ".join(looked) if looked else "any folder named")
        + ": install the system and register it (the registry names its Bin folder), or set "
        "KAVRO_PROGRAM_FILES to where it is installed",
        name="kavroqx",
    )
