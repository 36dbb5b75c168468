"""The Python side of bench_python_dispatch.sh: the same two property reads through kavroqx,
in microseconds per read (the median of ROUNDS rounds, seven unless the first argument says).
The script takes one round a call, in turn with the C++ side's."""
import statistics
import sys
import time

import kavroqx


ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 7


def per_read_us(read, rounds=ROUNDS, count=20000):
    for _ in range(count // 50):  # warm, as the C++ side's first trial runs are
        read()
    times = []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(count):
            read()
        times.append((time.perf_counter_ns() - start) / count / 1000)
    return statistics.median(times)


# The server read first, with no microscope root yet, as the C++ side reads it: a root bound to
# the device takes the server's status texts and calls back meanwhile, on the same core.
device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
print(f"python server {per_read_us(lambda: device.Address, count=5000):.3f}")
parameter = kavroqx.Dispatch("Kavro.QxScope.KavroQx").Nosepiece.ZLimited
print(f"python inprocess {per_read_us(lambda: parameter.Description):.3f}")
sys.stdout.flush()
