"""The Python side of bench_python_dispatch.sh: the same two property reads through kavroqx,
in microseconds per read (best of five rounds)."""
import sys
import time

import kavroqx


def per_read_us(read, rounds=5, count=20000):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(count):
            read()
        best = min(best, (time.perf_counter_ns() - start) / count / 1000)
    return best


device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
parameter = kavroqx.Dispatch("Kavro.QxScope.KavroQx").Nosepiece.ZLimited
print(f"python server {per_read_us(lambda: device.Address, count=5000):.3f}")
print(f"python inprocess {per_read_us(lambda: parameter.Description):.3f}")
sys.stdout.flush()
