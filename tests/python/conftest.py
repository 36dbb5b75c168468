"""Fixtures: the server's device collection and the microscope in slot 0, from the server the
test run registered in its sandbox."""
import os

import pytest

import kavroqx


def server_pids():
    """The servers started in this run's sandbox (by their runtime folder)."""
    runtime = os.environ["KAVRO_RUNTIME_DIR"].encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm", "rb") as f:
                if f.read().strip() != b"KavroQxS":
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if b"KAVRO_RUNTIME_DIR=" + runtime in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


@pytest.fixture()
def devices():
    return kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")


@pytest.fixture()
def device(devices):
    d = devices[0]
    d.Connect()
    return d
