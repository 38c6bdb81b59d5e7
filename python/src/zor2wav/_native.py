"""The package's native library through ctypes: the C API of zor2wav.h, the
bindings' glue that the page's module shares (src/bindings/glue.h), and the
extraction of extraction.cpp."""
from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import Any, Callable

if sys.platform == "win32":
    _LIBRARY_FILE = "libzor2wav.dll"
elif sys.platform == "darwin":
    _LIBRARY_FILE = "libzor2wav.dylib"
else:
    _LIBRARY_FILE = "libzor2wav.so"

# Negative results, as zor2wav.h defines them.
ERROR_CHANNEL_COUNT = -1
ERROR_READ = -2
ERROR_TOO_LONG = -4
STREAM_HEADER_BYTES = 2048

# Results of zorpy_extraction_convert, as extraction.cpp defines them.
EXTRACTION_WRITTEN = 0
EXTRACTION_READ_ERROR = 2
EXTRACTION_WRITE_ERROR = 3
EXTRACTION_NO_MEMORY = -1


class StreamHeader(ctypes.Structure):
    """zor2wav_stream_info."""

    _fields_ = [
        ("index", ctypes.c_uint64),
        ("name", ctypes.c_char * 17),
        ("channel_count", ctypes.c_uint32),
        ("sample_rate", ctypes.c_uint32),
        ("payload_size", ctypes.c_uint64),
    ]


READ_AT = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t)


class IO(ctypes.Structure):
    """zor2wav_io."""

    _fields_ = [("read_at", READ_AT), ("length", ctypes.c_uint64), ("user", ctypes.c_void_p)]


def _load() -> ctypes.CDLL:
    lib = ctypes.CDLL(str(Path(__file__).with_name(_LIBRARY_FILE)), use_errno=True)
    reader = ctypes.c_void_p
    header = ctypes.POINTER(StreamHeader)
    signatures = {
        "zor2wav_open_memory": (reader, [ctypes.c_void_p, ctypes.c_size_t]),
        "zor2wav_open_file": (reader, [ctypes.c_char_p]),
        "zor2wav_open_io": (reader, [ctypes.POINTER(IO)]),
        "zor2wav_next_stream": (ctypes.c_int, [reader, header]),
        "zor2wav_read_pcm_frames": (ctypes.c_int64, [reader, ctypes.c_void_p, ctypes.c_size_t]),
        "zor2wav_stream_frame_count": (ctypes.c_int64, [reader]),
        "zor2wav_close": (None, [reader]),
        "zor2wav_encoded_payload_size": (ctypes.c_int64, [ctypes.c_uint64, ctypes.c_uint32,
                                                          ctypes.POINTER(ctypes.c_uint32)]),
        "zor2wav_encode_payload": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint32,
                                                  ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]),
        "zor2wav_write_stream_header": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                       ctypes.c_uint32, ctypes.c_char_p]),
        "zor2wav_decode_payload": (ctypes.c_int64, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32,
                                                    ctypes.c_uint32, ctypes.c_void_p, ctypes.c_size_t]),
        "zor2wav_version": (ctypes.c_char_p, []),
        "zor2wav_error_text": (ctypes.c_char_p, [ctypes.c_int]),
        "zor2wav_glue_file_name": (ctypes.c_size_t, [header, ctypes.c_char_p, ctypes.c_size_t]),
        "zor2wav_glue_stream_message": (ctypes.c_size_t, [header, ctypes.c_double, ctypes.c_char_p,
                                                          ctypes.c_char_p, ctypes.c_size_t]),
        "zorpy_extraction_open": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint64,
                                                    ctypes.c_uint64]),
        "zorpy_extraction_convert": (ctypes.c_int, [ctypes.c_void_p, reader, header, ctypes.c_char_p,
                                                    ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]),
        "zorpy_extraction_close": (None, [ctypes.c_void_p]),
    }
    if sys.platform == "win32":
        signatures["zor2wav_open_file_w"] = (reader, [ctypes.c_wchar_p])
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


lib = _load()


def text_out(function: Callable[..., int], *arguments: Any) -> bytes:
    """Calls a glue function that writes text into a buffer and returns its
    full length, with a buffer large enough for it; gives the bytes."""
    size = 256
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = function(*arguments, buffer, size)
        if length < size:
            text: bytes = buffer.value
            return text
        size = length + 1


def error_text(code: int) -> str:
    text: bytes = lib.zor2wav_error_text(code)
    return text.decode()


def encode_path(path: str) -> bytes:
    """A path as the library's 8-bit file functions take it: in the file
    system's encoding, which on Windows is the ANSI code page."""
    return path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)


def decode_path(data: bytes) -> str:
    """encode_path undone; on POSIX any bytes come back as they were."""
    return data.decode("mbcs", "replace") if sys.platform == "win32" else os.fsdecode(data)
