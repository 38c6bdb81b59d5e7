#!/usr/bin/env python3
"""Reads every stream of a sound container into numpy arrays through the
zor2wav shared library, with ctypes (no compiled extension).

    read_container.py CONTAINER [LIBRARY]

LIBRARY is the path of libzor2wav.so (or zor2wav.dll); without it the
library is looked up by the system's rules.
"""
import ctypes
import ctypes.util
import sys

import numpy as np

CHUNK_FRAMES = 65536


class StreamInfo(ctypes.Structure):
    _fields_ = [
        ("index", ctypes.c_uint64),
        ("name", ctypes.c_char * 17),
        ("channel_count", ctypes.c_uint32),
        ("sample_rate", ctypes.c_uint32),
        ("payload_size", ctypes.c_uint64),
    ]


def load_library(path=None):
    lib = ctypes.CDLL(path or ctypes.util.find_library("zor2wav") or "libzor2wav.so")
    lib.zor2wav_open_memory.restype = ctypes.c_void_p
    lib.zor2wav_open_memory.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    lib.zor2wav_next_stream.restype = ctypes.c_int
    lib.zor2wav_next_stream.argtypes = [ctypes.c_void_p, ctypes.POINTER(StreamInfo)]
    lib.zor2wav_read_pcm_frames.restype = ctypes.c_int64
    lib.zor2wav_read_pcm_frames.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16),
                                            ctypes.c_size_t]
    lib.zor2wav_close.restype = None
    lib.zor2wav_close.argtypes = [ctypes.c_void_p]
    lib.zor2wav_error_text.restype = ctypes.c_char_p
    lib.zor2wav_error_text.argtypes = [ctypes.c_int]
    return lib


def read_streams(lib, data):
    """Yields (info, samples) per stream: samples is an int16 array of shape
    (frames, channels), or None for a stream the library cannot decode."""
    buffer = ctypes.create_string_buffer(data, len(data))  # alive until close
    reader = lib.zor2wav_open_memory(buffer, len(data))
    if not reader:
        raise MemoryError("zor2wav_open_memory")
    try:
        info = StreamInfo()
        while (status := lib.zor2wav_next_stream(reader, ctypes.byref(info))) > 0:
            channels = info.channel_count
            if channels not in (1, 2):
                yield info, None
                continue
            chunks = []
            chunk = np.empty((CHUNK_FRAMES, channels), dtype=np.int16)
            pointer = chunk.ctypes.data_as(ctypes.POINTER(ctypes.c_int16))
            while (got := lib.zor2wav_read_pcm_frames(reader, pointer, CHUNK_FRAMES)) > 0:
                chunks.append(chunk[:got].copy())
            if got < 0:
                raise OSError(lib.zor2wav_error_text(int(got)).decode())
            yield info, np.concatenate(chunks) if chunks else np.empty((0, channels), np.int16)
        if status < 0:
            raise OSError(lib.zor2wav_error_text(status).decode())
    finally:
        lib.zor2wav_close(reader)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lib = load_library(argv[2] if len(argv) == 3 else None)
    with open(argv[1], "rb") as f:
        data = f.read()
    for info, samples in read_streams(lib, data):
        name = info.name.decode("latin-1")
        if samples is None:
            print(f"{info.index:4d}  {name:16s}  unsupported channel count {info.channel_count}")
            continue
        peak = int(np.abs(samples.astype(np.int32)).max()) if samples.size else 0
        print(f"{info.index:4d}  {name:16s}  {info.sample_rate:6d} Hz  shape {samples.shape}"
              f"  peak {peak}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
