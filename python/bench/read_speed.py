#!/usr/bin/env python3
"""zor2wav.read against the C API on one stream, and the memory read() needs
beyond the array it returns.

    read_speed.py CONTAINER READ_STREAM [RUNS]

READ_STREAM is bench/read_stream of a release build (the C API reading the
stream whole into memory); CONTAINER a big one, such as a 256 MiB stereo
container from `zor_encode bench`. Each run starts a fresh process for the
C program and one for Python, alternately, so both find the container in
the page cache and neither finds its memory already touched. Prints
medians and fastest runs of the elapsed and the processor time, and the
peak resident memory above the returned array.
"""
import statistics
import subprocess
import sys

PYTHON_RUN = """
import resource, sys, time
import zor2wav
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start, start_cpu = time.perf_counter(), time.process_time()
data, _ = zor2wav.read(sys.argv[1])
seconds, cpu_seconds = time.perf_counter() - start, time.process_time() - start_cpu
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(seconds, cpu_seconds, len(data), (peak - base) * 1024 - data.nbytes)
"""


def run(command):
    return [float(value) for value in subprocess.run(command, capture_output=True, text=True,
                                                     check=True).stdout.split()]


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    container, read_stream = argv[1], argv[2]
    runs = int(argv[3]) if len(argv) == 4 else 7
    c_runs, python_runs = [], []
    for _ in range(runs):
        c_runs.append(run([read_stream, container]))
        python_runs.append(run([sys.executable, "-c", PYTHON_RUN, container]))
    frames = {int(r[2]) for r in c_runs + python_runs}
    assert len(frames) == 1, f"the runs read different lengths: {frames}"
    print(f"{frames.pop()} sample frames, {runs} runs each")
    for what, column in (("elapsed", 0), ("processor", 1)):
        c_median = statistics.median(r[column] for r in c_runs)
        py_median = statistics.median(r[column] for r in python_runs)
        c_best = min(r[column] for r in c_runs)
        py_best = min(r[column] for r in python_runs)
        print(f"{what:9s} median: C API {c_median:.3f} s, Python {py_median:.3f} s, C / Python {c_median / py_median:.2f}"
              f" | fastest: C API {c_best:.3f} s, Python {py_best:.3f} s, C / Python {c_best / py_best:.2f}")
    above = max(r[3] for r in python_runs)
    print(f"peak memory above the array: {above / 2**20:.2f} MiB at most")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
