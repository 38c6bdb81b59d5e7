#!/usr/bin/env python3
"""Lists the streams of a sound container with the zor2wav Python package
(pip install ./python): each stream's length before decoding, then its
samples as a numpy array and their peak level.

    read_container.py CONTAINER
"""
import sys

import numpy as np

import zor2wav


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with zor2wav.open(argv[1]) as container:
        for stream in container:
            info = stream.info
            try:
                samples = stream.read(always_2d=True)  # (frames, channels) int16
            except zor2wav.Error as refused:  # the converter's message
                print(f"{info.index:4d}  {info.name:16s}  {refused}")
                continue
            peak = int(np.abs(samples.astype(np.int32)).max()) if samples.size else 0
            print(f"{info.index:4d}  {info.name:16s}  {info.samplerate:6d} Hz  {info.duration:8.3f} s  "
                  f"shape {samples.shape}  peak {peak}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
