"""Roots made, bound, locked, unlocked and let go of in a loop by several processes at once, as
applications open and close their microscope view, with busy loops on the same cores: the
server's release of a root's lock client arrives on a pool thread while the package's thread
delivers a status text into that root. Every process lives to the end."""
import os
import subprocess
import sys
import textwrap
import time

LOOP = textwrap.dedent("""
    import sys, time, kavroqx
    end = time.monotonic() + float(sys.argv[1])
    roots = locked = 0
    while time.monotonic() < end:
        root = kavroqx.connect()
        try:
            root.LockDevice(10.0)
            root.UnlockDevice()
            locked += 1
        except kavroqx.Error as e:
            if e.hresult & 0xFFFFFFFF != 0xE01004B3:  # held by another of the loops
                raise
        del root
        roots += 1
    print("roots", roots, "locked", locked, flush=True)
""")

CLIENTS = 6
SECONDS = 12


def test_roots_made_and_dropped_by_several_processes_under_load_never_crash():
    cores = sorted(os.sched_getaffinity(0))[:2]
    pin = lambda: os.sched_setaffinity(0, cores)  # noqa: E731
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=pin) for _ in range(3)]
    try:
        clients = [
            subprocess.Popen([sys.executable, "-c", LOOP, str(SECONDS)], preexec_fn=pin,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for _ in range(CLIENTS)
        ]
        outputs = [(c.communicate(timeout=SECONDS + 120)[0], c.returncode) for c in clients]
    finally:
        for p in busy:
            p.kill()
            p.wait()
    for output, status in outputs:
        assert status == 0, output
        words = output.split()
        assert words[:1] == ["roots"] and int(words[1]) > 0, output
    # Somebody got the lock now and then, so the lock client went through the server.
    assert sum(int(output.split()[3]) for output, _ in outputs) > 0
