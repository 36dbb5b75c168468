"""The Python side of bench_python_dispatch.sh: the same two property reads through kavroqx,
in microseconds per read (the median of ROUNDS rounds, seven unless the first argument says).
The script takes one round a call, in turn with the C++ side's."""
import statistics
import sys
import timeit

import kavroqx


ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 7


def per_read_us(obj, name, rounds=ROUNDS, count=20000):
    # timeit's loop with the read inline, as C++'s loop has it: a lambda around the read
    # would time a Python call too.
    timer = timeit.Timer(f"o.{name}", setup="o = obj", globals={"obj": obj})
    timer.timeit(count // 50)  # warm, as the C++ side's first trial runs are
    return statistics.median(timer.timeit(count) / count * 1e6 for _ in range(rounds))


# The server read first, with no microscope root yet, as the C++ side reads it: a root bound to
# the device takes the server's status texts and calls back meanwhile, on the same core.
device = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")[0]
print(f"python server {per_read_us(device, 'Address', count=5000):.3f}")
parameter = kavroqx.Dispatch("Kavro.QxScope.KavroQx").Nosepiece.ZLimited
print(f"python inprocess {per_read_us(parameter, 'Description'):.3f}")
sys.stdout.flush()
