"""The client library's objects follow the device by themselves: the package's loop thread
decodes the server's status texts, so state and events arrive while Python does anything."""
import subprocess
import sys
import textwrap
import time

import kavroqx


def wait_until(test, bound=30.0):
    """Polls `test` until it holds; the bound only ends a test that would hang."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.01)
    return test()


def test_the_nosepiece_slot_follows_forward_without_any_call_meanwhile():
    root = kavroqx.connect()
    nosepiece = root.Nosepiece
    assert wait_until(lambda: nosepiece.IsMounted)
    count = len(nosepiece.Objectives)
    before = nosepiece._Position
    expected = before % count + 1
    nosepiece.Forward()
    # Nothing else is called: the texts are decoded on the package's thread, not on ours.
    deadline = time.monotonic() + 30
    while nosepiece._Position != expected and time.monotonic() < deadline:
        time.sleep(0.01)
    assert nosepiece._Position == expected
    assert nosepiece.Position.Value == expected
    assert int(nosepiece.Position) == expected


def test_a_lock_by_another_process_and_its_end_reach_the_handler_and_the_wait():
    root = kavroqx.connect()
    seen = []

    def handler(name, *args):
        # A root made and let go of in a handler, which runs on the package's own thread.
        kavroqx.Dispatch(kavroqx.ROOT_PROGID)
        seen.append((name, *args))

    with kavroqx.Events(root, handler) as events:
        locking = events.mark()  # the lock's news may come before the wait: wait from here
        other = subprocess.Popen(
            [sys.executable, "-c", textwrap.dedent("""
                import os, sys, kavroqx
                root = kavroqx.connect()
                root.LockDevice(10.0)
                print("locked", flush=True)
                sys.stdin.readline()
                # Ends holding the lock: the server frees it and says so to everyone. (An
                # UnlockDevice announces nothing.)
                os._exit(0)
            """)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            assert other.stdout.readline().strip() == "locked"
            assert events.wait(lambda available: available == 0, timeout=60, since=locking) == 0
            assert ("OnLockChanged", 0) in seen
            locked_at = seen.index(("OnLockChanged", 0))
            ending = events.mark()
            other.stdin.write("\n")
            other.stdin.flush()
            # The lock's end is news of its own: available again, after the lock.
            assert events.wait(lambda available: available == 1, timeout=60, since=ending) == 1
            assert ("OnLockChanged", 1) in seen[locked_at:]
        finally:
            other.stdin.close()
            assert other.wait(timeout=60) == 0
