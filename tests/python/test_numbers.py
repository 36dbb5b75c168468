"""Values as a Python user reads them: parameters act as their value, enumerations come back as
the type library's IntEnums, objects are true, collections index in their own base."""
import logging
import operator
import time

import pytest

import kavroqx


@pytest.fixture(scope="module")
def root():
    return kavroqx.connect()


def test_a_parameter_acts_as_its_value(root, device):
    # Z moved by the device's own command: the parameter follows the server's texts.
    start = device.GetLongData("", "29AB")
    target = 30000 if start != 30000 else 20000
    device.SendStringData("", f"21AB,{target},1,1", "")
    z = root.ZDrive.Position
    end = time.monotonic() + 30
    while z.Value != target and time.monotonic() < end:
        time.sleep(0.01)
    assert isinstance(z, kavroqx.Parameter)
    assert int(z) == target and float(z) == float(target) and str(z) == str(target)
    assert f"{z:>8}" == f"{target:>8}"
    rows = [(operator.add, 1), (operator.sub, 1), (operator.mul, 2), (operator.truediv, 4), (operator.floordiv, 3),
            (operator.mod, 7), (operator.lt, target), (operator.le, target), (operator.gt, 0), (operator.ge, target),
            (operator.eq, target), (operator.ne, target)]
    for op, other in rows:
        assert op(z, other) == op(target, other), op
        assert op(other, z) == op(other, target), op
    assert -z == -target and abs(z) == target and round(z) == target
    assert z + root.ZDrive.Position == 2 * target
    # The raw value beside its scaled text: a drive's steps never read as micrometres.
    assert repr(z) == f"<IKolParameter {z.Name}: {target} ({z.Text})>" and z.Unit in z.Text
    assert z.Text != f"{target} {z.Unit}"
    with pytest.raises(TypeError):
        hash(z)  # its value changes with the device


def test_enumeration_typed_values_are_the_type_librarys_intenums(root):
    kind = root.Nosepiece.Type
    assert kind is kavroqx.KavroQx.EnumAccessory.AccessoryNosepiece and kind == 10
    assert isinstance(root._SystemType, kavroqx.KavroQx.EnumSystemType)


def test_objects_are_true_and_collections_true_when_not_empty(root):
    assert bool(root) and bool(root.Nosepiece)
    assert bool(root.Nosepiece.Objectives) == (len(root.Nosepiece.Objectives) > 0)


@pytest.mark.parametrize("collection,base", [
    (lambda r: kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices"), 0),
    (lambda r: r.Nosepiece.Objectives, 1),
])
def test_collections_take_negative_indexes_and_slices_in_their_own_base(root, collection, base):
    c = collection(root)
    n = len(c)
    assert n > 0
    items = list(c)
    assert c[base] == items[0] and c[base + n - 1] == items[-1]
    assert c[-1] == items[-1] and c[-n] == items[0]
    assert c[:] == items and c[base:base + 2] == items[:2] and c[::-1] == items[::-1] and c[-2:] == items[-2:]
    for bad in (base + n, -n - 1):
        with pytest.raises(IndexError) as raised:
            c[bad]
        assert f"{base} to {base + n - 1}" in str(raised.value)
        assert raised.value.hresult & 0xFFFFFFFF == 0x8002000B


def test_calls_and_errors_are_logged_at_debug(root, caplog):
    with caplog.at_level(logging.DEBUG, logger="kavroqx"):
        root.Nosepiece.Forward
        root.ZDrive.MoveAbsolute(root.ZDrive._Position)
        with pytest.raises(kavroqx.Error):
            root.ZDrive.MoveAbsolute("abc")
    lines = [r.getMessage() for r in caplog.records if r.name == "kavroqx"]
    assert any(line.startswith("call ") and "MoveAbsolute(" in line for line in lines), lines
    assert any(line.startswith("error ") and "'abc' is a str" in line for line in lines), lines
    caplog.clear()
    root.ZDrive.MoveAbsolute(root.ZDrive._Position)  # DEBUG off again: nothing logged
    assert not [r for r in caplog.records if r.name == "kavroqx"]
