"""The Python side of bench_python_dispatch.sh: the same two property reads through kavroqx,
in microseconds per read (the median of seven rounds, as the C++ side reports its own)."""
import statistics
import sys
import time

import kavroqx


def per_read_us(read, rounds=7, count=20000):
    times = []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(count):
            read()
        times.append((time.perf_counter_ns() - start) / count / 1000)
    return statistics.median(times)


device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
parameter = kavroqx.Dispatch("Kavro.QxScope.KavroQx").Nosepiece.ZLimited
print(f"python server {per_read_us(lambda: device.Address, count=5000):.3f}")
print(f"python inprocess {per_read_us(lambda: parameter.Description):.3f}")
sys.stdout.flush()
