"""Ctrl+C in a script: a wait for events ends with KeyboardInterrupt and the interpreter exits
as Python does (no crash while it lets go of the objects)."""
import os
import signal
import subprocess
import sys
import textwrap


def test_ctrl_c_ends_a_script_waiting_for_events():
    script = textwrap.dedent("""\
        import kavroqx
        device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
        device.Connect()
        with kavroqx.Events(device) as events:
            print("waiting", flush=True)
            events.wait(lambda text: text == "never sent")
        """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == "waiting"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
    assert "KeyboardInterrupt" in err
    # Python ends itself with SIGINT after an uncaught KeyboardInterrupt, as shells expect;
    # a crash while exiting would show another signal.
    assert child.returncode == -signal.SIGINT, err
