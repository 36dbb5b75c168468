"""Events: the status texts a move fires reach a Python callable and the blocking wait."""
import threading

import pytest

import kavroqx


def test_a_move_fires_status_texts_to_the_handler_and_the_wait(device):
    start = device.GetLongData("", "29AB")
    target = 150000 if start != 150000 else 0
    seen = []
    threads = set()
    main = threading.get_ident()

    def handler(name, text):
        threads.add(threading.get_ident())
        seen.append((name, text))

    with kavroqx.Events(device, handler) as events:
        mark = events.mark()  # the move's page may come before the wait: wait from here
        device.SendStringData("", f"21AB,{target},1,1", "")
        text = events.wait(lambda text: text.startswith("STATUS UPDATE"), timeout=60, since=mark)
    assert text is not None and text.startswith("STATUS UPDATE")
    assert ("OnStatusChanged", text) in seen
    assert main not in threads  # the platform's thread, with the interpreter's lock taken
    count = len(seen)
    device.SendStringData("", f"21AB,{start},1,1", "")
    assert len(seen) == count  # advising ended with the block


def test_a_wait_without_events_ends_at_its_time_out(device):
    with kavroqx.Events(device, interface="_IDeviceEvents") as events:
        assert events.wait(lambda text: text == "never sent", timeout=0.2) is None


def test_an_object_without_that_event_interface_is_refused(devices):
    with pytest.raises((kavroqx.Error, ValueError)):
        kavroqx.Events(devices[0], interface="NoSuchInterface")

