"""Ctrl+C in a script: a wait for events or a blocking call ends with KeyboardInterrupt at once,
and the interpreter exits as Python does (no crash while it lets go of the objects)."""
import os
import signal
import subprocess
import sys
import textwrap
import time


def interrupt(script, ready):
    """Runs `script` in a child and sends it Ctrl+C once it printed `ready`."""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == ready
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=180)
    finally:
        if child.poll() is None:
            child.kill()
    return child, out, err


def test_ctrl_c_ends_a_script_waiting_for_events():
    script = textwrap.dedent("""\
        import kavroqx
        device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
        device.Connect()
        with kavroqx.Events(device) as events:
            print("waiting", flush=True)
            events.wait(lambda text: text == "never sent")
        """)
    child, out, err = interrupt(script, "waiting")
    assert "KeyboardInterrupt" in err
    # Python ends itself with SIGINT after an uncaught KeyboardInterrupt, as shells expect;
    # a crash while exiting would show another signal.
    assert child.returncode == -signal.SIGINT, err


def test_ctrl_c_during_a_move_interrupts_at_once_and_the_move_goes_on():
    # A waited move of Z (its call returns at the move's end, about a second) is interrupted
    # shortly after it began; the same move back, not interrupted, gives the move's length.
    script = textwrap.dedent("""\
        import threading, time
        import kavroqx
        device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
        device.Connect()
        device.SendStringData("", "21AB,0,1,1", "")

        def ready():
            time.sleep(0.1)  # the main thread is in the call by now: the call lets go of the lock
            print("moving", flush=True)

        threading.Thread(target=ready).start()
        began = time.monotonic()
        try:
            device.SendStringData("", "21AB,400000,1,1", "")
        except KeyboardInterrupt:
            interrupted = time.monotonic() - began
        end = time.monotonic() + 120
        while device.GetLongData("", "29AB") != 400000 and time.monotonic() < end:
            time.sleep(0.05)
        reached = device.GetLongData("", "29AB") == 400000
        began = time.monotonic()
        device.SendStringData("", "21AB,0,1,1", "")
        whole = time.monotonic() - began
        print(f"{interrupted:.3f} {whole:.3f} {reached}", flush=True)
        """)
    child, out, err = interrupt(script, "moving")
    assert child.returncode == 0, err
    interrupted, whole, reached = out.split()
    # The interrupted move went on to its end (the loop saw it there), and the interrupt did
    # not wait for that end.
    assert float(interrupted) < float(whole) / 2, out
    assert reached == "True"
