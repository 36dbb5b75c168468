"""Errors through the real server and the client library: each of its own type, each with a
text of its own (never empty, never an earlier call's), a clipped put warns."""
import warnings

import pytest

import kavroqx


@pytest.fixture()
def root():
    return kavroqx.connect()


ROWS = [
    # name, call, Python type, hresult, words of the description
    ("unknown ProgID", lambda d, r: kavroqx.Dispatch("Kavro.NoSuch.Thing"), kavroqx.Error, 0x800401F3,
     "Invalid class string"),
    ("argument type", lambda d, r: d.SendLongData("", "21AB", "abc"), TypeError, 0x80020005,
     "'abc' is a str, where a whole number (long) is wanted"),
    ("missing argument", lambda d, r: d.SendLongData("", "21AB"), TypeError, 0x8002000E,
     "Invalid number of parameters."),
    ("too many arguments", lambda d, r: d.GetLongData("", "29AB", 0, 1), TypeError, 0x8002000E, "takes 3 arguments"),
    ("value without a VARIANT form", lambda d, r: d.SendLongData("", "21AB", object()), TypeError, 0x80020005,
     "is an object, where a whole number (long) is wanted"),
    ("number out of range", lambda d, r: r.ZDrive.MoveAbsolute(2**40), OverflowError, 0x8002000A,
     "1099511627776 is out of the range of a long (-2147483648 to 2147483647)"),
    ("index past the end", lambda d, r: kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[99], IndexError,
     0x8002000B, "valid: 0 to"),
    ("index before the start", lambda d, r: r.Nosepiece.Objectives[0], IndexError, 0x8002000B, "valid: 1 to"),
]


@pytest.mark.parametrize("name,call,kind,hresult,words", ROWS, ids=[r[0] for r in ROWS])
def test_each_failure_has_its_type_code_and_own_text(device, root, name, call, kind, hresult, words):
    with pytest.raises(kind) as raised:
        call(device, root)
    error = raised.value
    assert isinstance(error, kavroqx.Error)
    assert error.hresult == hresult - (1 << 32)  # signed, as HRESULT and the error enumerations are
    assert words in error.description and error.description in str(error)
    assert not error.description.endswith(("\r", "\n")), repr(error.description)
    assert f"0x{hresult:08X}" in str(error)


def test_an_argument_error_names_the_argument(device):
    with pytest.raises(TypeError) as raised:
        device.SendLongData("", "21AB", "abc")
    assert "argument 3 (lArgument)" in str(raised.value)


def test_no_text_of_an_earlier_failure_comes_back():
    # In a fresh process the root's own set-up is the first thing that runs.
    import subprocess
    import sys
    script = """
import kavroqx
root = kavroqx.connect()
texts = []
for call in (lambda: root.ZDrive.MoveAbsolute(2**40), lambda: root.Nosepiece.Objectives[0],
             lambda: root.ZDrive.MoveAbsolute("abc")):
    try:
        call()
    except kavroqx.Error as e:
        texts.append(e.description)
print("\\n".join(texts))
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    texts = out.stdout.splitlines()
    assert len(texts) == 3
    assert texts[0] == "1099511627776 is out of the range of a long (-2147483648 to 2147483647)"
    assert "valid: 1 to" in texts[1]
    assert texts[2] == "'abc' is a str, where a whole number (long) is wanted"


def test_a_clipped_put_warns(root):
    nosepiece = root.Nosepiece
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        nosepiece.Position.Value = 1000
    clipped = [w for w in caught if issubclass(w.category, kavroqx.ClippedWarning)]
    assert clipped and "clipped" in str(clipped[0].message)
