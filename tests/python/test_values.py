"""Values to an object and back: every conversion both ways, through an object in this process
(the parameter library's list, which keeps any value it is given) and through one in another
process (the probe server, which echoes it)."""
import os
from datetime import date, datetime
from decimal import Decimal

import pytest

import kavroqx

PROBE = "{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F10}"

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
VT_DISPATCH, VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8 = 9, 11, 14, 16, 17, 18, 19, 20, 21
VT_INT, VT_UINT, VT_ARRAY = 22, 23, 0x2000

# (value sent, value expected back, the VARIANT type it travels as)
VALUES = [
    pytest.param(-2**7, -2**7, VT_I4, id="int8 min"),
    pytest.param(2**7 - 1, 2**7 - 1, VT_I4, id="int8 max"),
    pytest.param(2**8 - 1, 2**8 - 1, VT_I4, id="uint8 max"),
    pytest.param(-2**15, -2**15, VT_I4, id="int16 min"),
    pytest.param(2**16 - 1, 2**16 - 1, VT_I4, id="uint16 max"),
    pytest.param(-2**31, -2**31, VT_I4, id="int32 min"),
    pytest.param(2**31 - 1, 2**31 - 1, VT_I4, id="int32 max"),
    pytest.param(2**31, 2**31, VT_I8, id="int32 max+1"),
    pytest.param(2**32 - 1, 2**32 - 1, VT_I8, id="uint32 max"),
    pytest.param(-2**63, -2**63, VT_I8, id="int64 min"),
    pytest.param(2**63 - 1, 2**63 - 1, VT_I8, id="int64 max"),
    pytest.param(2**64 - 1, 2**64 - 1, VT_UI8, id="uint64 max"),
    pytest.param(-0.1, -0.1, VT_R8, id="double"),
    pytest.param(1.7976931348623157e308, 1.7976931348623157e308, VT_R8, id="double max"),
    pytest.param(5e-324, 5e-324, VT_R8, id="double denormal"),
    pytest.param(float("-inf"), float("-inf"), VT_R8, id="double -inf"),
    pytest.param(True, True, VT_BOOL, id="true"),
    pytest.param(False, False, VT_BOOL, id="false"),
    pytest.param("", "", VT_BSTR, id="empty str"),
    pytest.param("Grüße, naïve 中文 ÆØÅ", "Grüße, naïve 中文 ÆØÅ", VT_BSTR, id="non-ascii str"),
    pytest.param("🔬 𝄞 x\U0010FFFF", "🔬 𝄞 x\U0010FFFF", VT_BSTR, id="astral str"),
    pytest.param("a\0b", "a\0b", VT_BSTR, id="str with nul"),
    pytest.param(None, None, VT_EMPTY, id="none"),
    pytest.param(datetime(2026, 12, 17, 13, 45, 30, 250000), datetime(2026, 12, 17, 13, 45, 30, 250000), VT_DATE,
                 id="datetime fractional second"),
    pytest.param(datetime(1850, 3, 1, 6, 30, 15), datetime(1850, 3, 1, 6, 30, 15), VT_DATE, id="datetime old"),
    pytest.param(datetime(1899, 12, 29, 18, 0), datetime(1899, 12, 29, 18, 0), VT_DATE, id="datetime eve of epoch"),
    pytest.param(date(2000, 2, 29), datetime(2000, 2, 29), VT_DATE, id="date"),
    pytest.param(Decimal("79228162514264337593543950335"), Decimal("79228162514264337593543950335"), VT_DECIMAL,
                 id="decimal max"),
    pytest.param(Decimal("-1.0000000000000000000000000001"), Decimal("-1.0000000000000000000000000001"), VT_DECIMAL,
                 id="decimal 28 places"),
    pytest.param(Decimal("0.0000001"), Decimal("0.0000001"), VT_DECIMAL, id="decimal small"),
    pytest.param(Decimal("1E+3"), Decimal("1000"), VT_DECIMAL, id="decimal exponent"),
    pytest.param([1, "two", [3.5, [None, True]], []], [1, "two", [3.5, [None, True]], []], VT_ARRAY | 12,
                 id="nested lists"),
    pytest.param((1, (2, 3)), [1, [2, 3]], VT_ARRAY | 12, id="tuples"),
    pytest.param(b"\x00\xffbytes\x80", b"\x00\xffbytes\x80", VT_ARRAY | VT_UI1, id="bytes"),
    pytest.param(b"", b"", VT_ARRAY | VT_UI1, id="empty bytes"),
    pytest.param(bytearray(b"\x01\x02"), b"\x01\x02", VT_ARRAY | VT_UI1, id="bytearray"),
]


def in_process_list():
    return kavroqx.Dispatch("KolParam2.ParamEnumList")


@pytest.fixture()
def probe():
    if "KAVRO_TEST_PROBE_SERVER" not in os.environ:
        pytest.skip("no probe server in this run")
    return kavroqx.Dispatch(PROBE)


def keep_and_read(value):
    items = in_process_list()
    items.AddItem(value, "v")
    return items.NameToValue("v")


def keep_and_read_by_reference(value):
    items = in_process_list()
    items.AddItem(value, "v")
    name, back = items.GetItem(1)  # both out parameters
    assert name == "v"
    return back


def assert_same(back, expected):
    assert type(back) is type(expected), repr(back)
    assert back == expected
    if isinstance(expected, list):
        for b, e in zip(back, expected):
            assert_same(b, e)


@pytest.mark.parametrize("value, expected, vt", VALUES)
def test_a_value_comes_back_as_it_went(probe, value, expected, vt):
    assert_same(keep_and_read(value), expected)
    assert_same(keep_and_read_by_reference(value), expected)
    assert probe.TypeOf(value) == vt
    assert_same(probe.Value(value), expected)


# Values the server gives in types that Python does not send: (sent, VARIANT type, expected).
RETYPED = [
    pytest.param(-2**7, VT_I1, -2**7, id="int8 min"),
    pytest.param(2**7 - 1, VT_I1, 2**7 - 1, id="int8 max"),
    pytest.param(2**8 - 1, VT_UI1, 2**8 - 1, id="uint8 max"),
    pytest.param(-2**15, VT_I2, -2**15, id="int16 min"),
    pytest.param(2**15 - 1, VT_I2, 2**15 - 1, id="int16 max"),
    pytest.param(2**16 - 1, VT_UI2, 2**16 - 1, id="uint16 max"),
    pytest.param(2**32 - 1, VT_UI4, 2**32 - 1, id="uint32 max"),
    pytest.param(-2**31, VT_INT, -2**31, id="int min"),
    pytest.param(2**32 - 1, VT_UINT, 2**32 - 1, id="uint max"),
    pytest.param(2**63 - 1, VT_UI8, 2**63 - 1, id="uint64 from int64"),
    pytest.param(1.5, VT_R4, 1.5, id="float"),
    pytest.param(None, VT_NULL, None, id="null"),
    pytest.param(Decimal("12345.6789"), VT_CY, Decimal("12345.6789"), id="currency 4 places"),
    pytest.param(Decimal("-0.0001"), VT_CY, Decimal("-0.0001"), id="currency negative"),
    pytest.param(Decimal("-922337203685477.5808"), VT_CY, Decimal("-922337203685477.5808"), id="currency min"),
    pytest.param(Decimal("922337203685477.5807"), VT_CY, Decimal("922337203685477.5807"), id="currency max"),
]


@pytest.mark.parametrize("value, vt, expected", RETYPED)
def test_every_width_and_kind_the_server_gives_reads_back(probe, value, vt, expected):
    assert_same(probe.Retype(value, vt), expected)


def test_currency_goes_both_ways_as_currency(probe):
    # Currency from the server, handed back to it: it must still be the same amount.
    amount = probe.Retype(Decimal("-12.3456"), VT_CY)
    assert_same(probe.Retype(amount, VT_CY), Decimal("-12.3456"))


def test_an_object_comes_back_as_the_same_object(probe):
    mine = in_process_list()
    mine.AddItem(5, "five")
    assert keep_and_read(mine) == mine
    assert keep_and_read_by_reference(probe) == probe
    assert keep_and_read([mine, [probe]]) == [mine, [probe]]
    # The server's own object through it and back.
    assert probe.TypeOf(probe) == VT_DISPATCH and probe.TypeOf(mine) == VT_DISPATCH
    back = probe.Value(probe)
    assert isinstance(back, kavroqx.Object) and back == probe
    assert back.TypeOf(1) == VT_I4


def test_this_processs_object_comes_back_from_the_server(probe):
    for _ in range(20):
        mine = in_process_list()
        mine.AddItem(5, "five")
        back = probe.Value(mine)
        assert back == mine and back.NameToValue("five") == 5
