"""The package against the real server and simulator: properties, methods with out values,
collections, errors in the server's words, threads and memory."""
import os
import signal
import threading
import time

import pytest

import kavroqx


def test_a_collection_iterates_counts_and_indexes(devices):
    items = list(devices)
    assert len(items) == len(devices) > 0
    addresses = [d.Address for d in items]
    assert addresses[0] == devices[0].Address
    assert devices[0] == items[0]


def test_member_names_are_found_in_any_case(device):
    # Late binding ignores case; the declared spelling is only the quickest way there.
    for name in ("Address", "address", "ADDRESS", "aDdReSs"):
        assert getattr(device, name) == device.Address
    assert device.waitfordevice.__doc__.startswith("WaitForDevice(")


def test_a_property_put_is_read_back_through_the_server(device):
    for value in (1, 0):
        device.Overlapped = value
        assert device.Overlapped == value


def test_in_out_arguments_come_back_as_the_result(device):
    position = device.GetLongData("", "29AB")
    assert isinstance(position, int)
    text = device.GetStringData("", "29AB")
    assert isinstance(text, str) and text.split(",")[0] == str(position)


def test_an_error_carries_the_servers_text_and_code(device):
    with pytest.raises(kavroqx.Error) as raised:
        device.SendStringData("", "21AB", "not a position")
    error = raised.value
    assert error.hresult < 0  # a failure: signed, as HRESULT is
    assert error.description and error.description in str(error)
    assert f"0x{error.hresult & 0xFFFFFFFF:08X}" in str(error)


def test_a_wrong_name_or_count_is_a_python_error(device):
    with pytest.raises(AttributeError):
        device.NoSuchMember
    with pytest.raises(TypeError):
        device.GetLongData("", "29AB", 0, "one too many")


def test_help_lists_members_and_signatures(device):
    names = dir(device)
    assert "Address" in names and "GetStringData" in names
    assert "_LockCookie" not in names  # hidden
    assert "IKavroQxDevice" in repr(device)
    doc = device.GetLongData.__doc__
    assert doc.startswith("GetLongData(LockCookie: str, strCommand: str, pVal: int) -> int")
    assert "32-bit integer" in doc


def test_another_thread_runs_while_a_call_waits(device):
    # A move of Z the server waits for (the command returns at the move's end, about a
    # second later); the other thread stamps the time as often as it gets to run.
    start = device.GetLongData("", "29AB")
    target = 200000 if start != 200000 else 0
    stamps = []
    done = threading.Event()

    def count():
        while not done.is_set():
            stamps.append(time.monotonic_ns())
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        began = time.monotonic_ns()
        device.SendStringData("", f"21AB,{target},1,1", "")
        ended = time.monotonic_ns()
    finally:
        done.set()
        counter.join()
    assert device.GetLongData("", "29AB") == target
    # Holding the interpreter's lock through the call would let one stamp in at most.
    assert len([s for s in stamps if began < s < ended]) > 10


def test_ten_thousand_calls_keep_memory_flat(device):
    def resident_kib():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    # The allocators settle during a first round; a leak of a few bytes a call shows after it.
    for _ in range(10000):
        device.Address
    before = resident_kib()
    for _ in range(10000):
        device.Address
    assert resident_kib() - before < 64


def test_calls_from_other_threads_each_join_the_apartment(devices):
    results = []

    def read():
        results.append(devices[0].Address)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 4 and len(set(results)) == 1


def test_an_object_put_into_a_member_comes_back_as_that_object(devices):
    # The client library's root object lives in this process; its Device takes an object.
    root = kavroqx.Dispatch("Kavro.QxScope.KavroQx")
    device = root.Devices[0]
    root.Device = device
    assert root.Device == device
    assert "IKavroQx" in repr(root)
