"""Which event a wait answers with: one that came after the call or after a mark, never one
kept from before; the objects' housekeeping events only when asked for; a parameter's own
change events without naming their interface."""
import threading
import time

import kavroqx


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
