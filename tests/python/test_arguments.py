"""Arguments taken only when their meaning is plain: through the real server and the simulator,
each value refused before anything is sent (the drive has not moved), each value taken moves
to where it says."""
import sys

import pytest

import kavroqx
from kavroqx import KavroQx

np = pytest.importorskip("numpy")

DISP_E_TYPEMISMATCH = 0x80020005 - (1 << 32)
DISP_E_OVERFLOW = 0x8002000A - (1 << 32)


@pytest.fixture(scope="module")
def root():
    return kavroqx.connect()


def device_position(device):
    """The Z position as the controller reads it, not as the client library keeps it."""
    return device.GetLongData("", "29AB")


def move_absolute(root, value):
    root.ZDrive.MoveAbsolute(value)


def put_position(root, value):
    root.ZDrive.Position = value


def put_raw_position(root, value):
    root.ZDrive._Position = value


def put_parameter_value(root, value):
    root.ZDrive.Position.Value = value


WAYS = [pytest.param(move_absolute, id="MoveAbsolute"), pytest.param(put_position, id="Position ="),
        pytest.param(put_raw_position, id="_Position ="), pytest.param(put_parameter_value, id="Position.Value =")]

# (value, the Python type raised, the code, words of the text)
REFUSED = [
    pytest.param(None, kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "None given where a whole number", id="None"),
    pytest.param(12.7, kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "12.7 has a fraction", id="float 12.7"),
    pytest.param(20001.5, kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "20001.5 has a fraction", id="float 20001.5"),
    pytest.param(float("nan"), kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "nan is not finite", id="nan"),
    pytest.param(True, kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "True is a bool", id="bool"),
    pytest.param("1000", kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "'1000' is a str", id="str"),
    pytest.param(2**40, kavroqx.ArgumentOverflowError, DISP_E_OVERFLOW,
                 "1099511627776 is out of the range of a long (-2147483648 to 2147483647)", id="2**40"),
    pytest.param(np.int64(2**40), kavroqx.ArgumentOverflowError, DISP_E_OVERFLOW, "1099511627776 is out of the range",
                 id="numpy 2**40"),
    pytest.param(np.float64(12.5), kavroqx.ArgumentError, DISP_E_TYPEMISMATCH, "has a fraction", id="numpy 12.5"),
]


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("value, kind, code, words", REFUSED)
def test_a_value_without_a_plain_meaning_is_refused_and_nothing_is_sent(root, device, way, value, kind, code, words):
    before = device_position(device)
    with pytest.raises(kind) as raised:
        way(root, value)
    error = raised.value
    assert isinstance(error, TypeError if kind is kavroqx.ArgumentError else OverflowError)
    assert error.hresult == code and words in str(error), str(error)
    assert device_position(device) == before and root.ZDrive.Position == before


# (value, where it moves to, relative to a start of 20000)
TAKEN = [
    pytest.param(20400, 20400, id="int"),
    pytest.param(20800.0, 20800, id="float without a fraction"),
    pytest.param(np.int64(21200), 21200, id="numpy int64"),
    pytest.param(np.int32(21600), 21600, id="numpy int32"),
    pytest.param(np.uint16(22000), 22000, id="numpy uint16"),
    pytest.param(np.float64(22400.0), 22400, id="numpy float64 without a fraction"),
    pytest.param(np.arange(20000, 24000, 400)[-1], 23600, id="an np.arange plane"),
]


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("value, target", TAKEN)
def test_a_whole_number_of_any_integer_type_is_taken(root, device, way, value, target):
    if device_position(device) == target:
        root.ZDrive.MoveAbsolute(target - 400)  # so that the value taken is seen to move
    way(root, value)
    assert device_position(device) == target and root.ZDrive.Position == target


def test_none_is_refused_for_the_nosepiece_too(root):
    nosepiece = root.Nosepiece
    before = int(nosepiece.Position)
    with pytest.raises(kavroqx.ArgumentError) as raised:
        nosepiece.Position = None
    assert "Position" in str(raised.value)
    assert nosepiece.Position == before


def test_an_object_property_still_takes_none_as_no_object(root):
    # The one place None has a meaning: an object argument or property.
    device = root.Device
    assert device is not None
    try:
        root.Device = None  # taken: a null object (the root then binds what it binds)
    finally:
        root.Device = device


def test_a_text_argument_takes_only_a_text(device):
    with pytest.raises(kavroqx.ArgumentError) as raised:
        device.GetLongData("", 29)
    assert "29 is an int, where a text (BSTR) is wanted" in str(raised.value)
    assert "argument 2" in str(raised.value)


def test_a_move_the_server_refuses_names_its_value_and_the_range(root, device):
    z = root.ZDrive
    before = device_position(device)
    upper = int(z.UpperLimit)
    with pytest.raises(kavroqx.Error) as raised:
        z.MoveAbsolute(upper + 1000)
    error = raised.value
    assert error.hresult == KavroQx.EnumQxScopeError.QXSCOPE_ERROR_INVALIDARG
    assert KavroQx.EnumQxScopeError(error.hresult) is KavroQx.EnumQxScopeError.QXSCOPE_ERROR_INVALIDARG
    assert "EnumQxScopeError.QXSCOPE_ERROR_INVALIDARG" in str(error)
    assert str(upper + 1000) in error.description, error.description
    assert f"{int(z.LowerLimit)} to {upper}" in error.description, error.description
    assert not error.description.endswith(("\r", "\n"))
    assert device_position(device) == before


def test_a_misspelt_member_gets_pythons_own_suggestion(root, capsys):
    z = root.ZDrive
    for action in (lambda: z.Positon, lambda: setattr(z, "Positon", 1)):
        with pytest.raises(AttributeError) as raised:
            action()
        assert raised.value.name == "Positon" and raised.value.obj is z
        sys.__excepthook__(AttributeError, raised.value, None)  # as the interpreter reports it
        text = capsys.readouterr().err
        assert "Did you mean: 'Position'?" in text, text



def test_a_parameters_own_error_reads_without_a_line_end(root):
    # The parameter library's texts come from its message table, each line ended.
    with pytest.raises(kavroqx.Error) as raised:
        root.ZDrive.Position.TextToValue("not a number")
    assert raised.value.description == "Type mismatch."
