"""A server that dies during a call: the call raises, the interpreter lives."""
import os
import signal
import threading

import pytest

import kavroqx
from conftest import server_pids


def test_a_server_killed_during_a_call_raises():
    # A waited move of Z lasts about a second; the kill follows the call's start at once. A
    # machine so busy that the move ends first gets another try with a new server.
    for attempt in range(10):
        device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
        device.Connect()
        pids = server_pids()
        assert pids
        start = device.GetLongData("", "29AB")
        target = 400000 if start < 200000 else 0
        failure = []
        calling = threading.Event()

        def move():
            calling.set()
            try:
                device.SendStringData("", f"21AB,{target},1,1", "")  # returns at the move's end
            except kavroqx.Error as e:
                failure.append(e)

        mover = threading.Thread(target=move)
        mover.start()
        calling.wait()
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        mover.join()
        if failure:
            break
    assert len(failure) == 1 and failure[0].hresult & 0xFFFFFFFF == 0x800706BA
    with pytest.raises(ConnectionError) as raised:
        device.Address
    error = raised.value
    assert isinstance(error, kavroqx.Error) and error.hresult & 0xFFFFFFFF == 0x800706BA
    assert isinstance(failure[0], ConnectionError)
    assert error.description == "The RPC server is unavailable."  # the code's own text, never empty


def test_positions_read_from_a_killed_server_raise():
    # The root keeps the positions it last read; once the server is gone they are not current.
    root = kavroqx.connect()
    assert len(root.GetPosition()) == 4
    pids = server_pids()
    assert pids
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    for call in (root.GetPosition, root.GetPositionEx):
        with pytest.raises(ConnectionError):
            call()
