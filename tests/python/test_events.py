"""Events: the status texts a move fires reach a Python callable and the blocking wait."""
import threading
import time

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


def is_page(text):
    return text.startswith("STATUS UPDATE")


def test_wait_answers_with_an_event_after_the_call_not_an_older_one_kept(device):
    """A page kept from before the call matches too; the answer is a page that came after."""
    start = device.GetLongData("", "29AB")
    arrivals = []  # (when, text)
    with kavroqx.Events(device, lambda name, text: arrivals.append((time.monotonic(), text))) as events:
        mark = events.mark()
        device.SendStringData("", f"21AB,{start + 400},1,1", "")
        older = events.wait(is_page, timeout=60, since=mark)
        assert older is not None  # a matching page is kept
        done = threading.Event()

        def keep_moving():
            # Pages come with changes: move until the wait has its answer, whenever it began.
            step = 0
            while not done.is_set():
                step += 1
                device.SendStringData("", f"21AB,{start + 400 * (step % 2)},1,1", "")

        mover = threading.Thread(target=keep_moving)
        called = time.monotonic()
        mover.start()
        try:
            newer = events.wait(is_page, timeout=60)
        finally:
            done.set()
            mover.join()
    assert newer is not None and newer != older
    assert [when for when, text in arrivals if text == newer][0] >= called
    device.SendStringData("", f"21AB,{start},1,1", "")


def test_a_mark_catches_an_event_that_came_before_the_wait(device):
    start = device.GetLongData("", "29AB")
    with kavroqx.Events(device) as events:
        mark = events.mark()
        device.SendStringData("", f"21AB,{start + 400},1,1", "")
        page = events.wait(is_page, timeout=60, since=mark)
        assert page is not None
        # The same page, asked for again from the same mark; not an answer after it.
        assert events.wait(is_page, timeout=0, since=mark) == page
        assert events.wait(lambda text: text == page, timeout=0.2) is None
    device.SendStringData("", f"21AB,{start},1,1", "")


def test_housekeeping_events_reach_only_who_asks_for_them():
    root = kavroqx.connect()
    plain, everything = [], []
    with kavroqx.Events(root, lambda *event: plain.append(event)), \
            kavroqx.Events(root, lambda *event: everything.append(event), internal=True) as internal:
        mark = internal.mark()
        root.LockDevice(100)  # the root refreshes the lock every 100 ms: "_OnRefreshLock"
        try:
            assert internal.wait(timeout=30, since=mark) is not None
            assert internal.wait(timeout=30) is not None  # a second, after the first reached both
        finally:
            root.UnlockDevice()
    assert any(name.startswith("_") for name, *args in everything), everything
    assert not [event for event in plain if event[0].startswith("_")], plain


def test_a_parameters_own_changes_open_without_naming_the_interface(device):
    root = kavroqx.connect()
    z = root.ZDrive
    start = int(z.Position)
    seen = []
    with kavroqx.Events(z.Position, lambda name: seen.append(name)) as events:
        mark = events.mark()
        z.MoveAbsolute(start + 400)
        assert events.wait(timeout=30, since=mark) == ()  # ParameterValueChanged has no arguments
    assert "ParameterValueChanged" in seen
    z.MoveAbsolute(start)
