"""Putting sound back: replace() encodes new samples into one stream of a
container, pack() encodes streams into a new container, with the library's
encoder, byte for byte as `zortool replace` and `zortool pack` do."""
from __future__ import annotations

import contextlib
import ctypes
import itertools
import os
import sys
import warnings
from typing import TYPE_CHECKING, Any, Iterable, List, NamedTuple, SupportsIndex, Tuple, Union

import numpy as np

from . import Container, Error, Source, StreamKey, _whole_number
from ._mapped_files import path_identity
from ._native import ERROR_TOO_LONG, STREAM_HEADER_BYTES, error_text, lib
from ._sources import open_source

if TYPE_CHECKING:
    from numpy.typing import NDArray

_SAMPLES_PER_FRAME = 28  # a stream holds whole ADPCM frames of this many samples
_NAME_BYTES = 16  # the stream header's name field
_UINT32_MAX = 0xFFFF_FFFF
_TEMPORARY_NAME_ATTEMPTS = 100
_SAMPLE_TYPES = "int16, int32 (sample << 16), float32 or float64 (-1.0 to 1.0)"


class _Encoded(NamedTuple):
    channel_length: int  # the stream header's field
    channels: int
    samplerate: int
    payload: NDArray[np.uint8]


def _pcm16(data: NDArray[Any]) -> NDArray[np.int16]:
    """data, (frames, channels), as C-contiguous 16-bit samples, converted
    as soundfile writes 16-bit PCM with clipping: int32 keeps its top 16
    bits; float is scaled by 32768, clipped to int16 and rounded half to
    even."""
    kind, size = data.dtype.kind, data.dtype.itemsize
    if kind == "i" and size == 2:
        return np.ascontiguousarray(data, dtype=np.int16)
    if kind == "i" and size == 4:
        return np.ascontiguousarray(data >> 16, dtype=np.int16)
    if kind == "f" and size in (4, 8):
        if np.isnan(data).any():
            raise Error("data holds NaN, which is no sample")
        scaled = data * data.dtype.type(32768)
        np.clip(scaled, -32768, 32767, out=scaled)
        np.rint(scaled, out=scaled)
        return np.ascontiguousarray(scaled, dtype=np.int16)
    raise Error(f"data of dtype {data.dtype}; {_SAMPLE_TYPES} is needed")


def _encode(data: object, samplerate: object, subject: str) -> _Encoded:
    """data encoded into a stream's payload; warns when silence was added to
    make whole frames. subject names the stream in messages."""
    if not isinstance(data, np.ndarray):
        raise TypeError(f"{subject}: data is a numpy array, not {type(data).__name__}")
    rate = _whole_number(samplerate, f"{subject}: samplerate is a number")
    if not 0 <= rate <= _UINT32_MAX:
        raise Error(f"{subject}: samplerate {rate} does not fit the stream header (0 to {_UINT32_MAX})")
    if data.ndim not in (1, 2):
        raise Error(f"{subject}: data is shaped (frames,) or (frames, channels), not {data.shape}")
    frames = data.shape[0]
    channels = 1 if data.ndim == 1 else data.shape[1]
    if channels not in (1, 2):
        raise Error(f"{subject}: data of {channels} channels; mono or stereo is needed")
    # Counted before any sample is converted, so that a refused length costs nothing.
    channel_length = ctypes.c_uint32()
    size: int = lib.zor2wav_encoded_payload_size(frames, channels, ctypes.byref(channel_length))
    if size == ERROR_TOO_LONG or size > sys.maxsize:
        raise Error(f"{subject}: too long for a stream: {frames} sample frames")
    if size < 0:
        raise Error(f"{subject}: {error_text(size)}")
    try:
        samples = _pcm16(data.reshape(frames, channels))
    except Error as refusal:
        raise Error(f"{subject}: {refusal}") from None
    payload = np.empty(size, dtype=np.uint8)
    status: int = lib.zor2wav_encode_payload(samples.ctypes.data, frames, channels, payload.ctypes.data, size, None)
    if status != 0:
        raise Error(f"{subject}: {error_text(status)}")
    silence = -frames % _SAMPLES_PER_FRAME
    if silence:
        warnings.warn(f"{subject}: {frames} sample frames, not a multiple of {_SAMPLES_PER_FRAME}: the stream "
                      f"ends in {silence} frames of silence", stacklevel=3)
    return _Encoded(channel_length.value, channels, rate, payload)


def _write_header(header: NDArray[np.uint8], encoded: _Encoded, name: Union[bytes, None]) -> None:
    lib.zor2wav_write_stream_header(header.ctypes.data, encoded.channel_length, encoded.channels,
                                    encoded.samplerate, name)


def _write_whole(dest: Union[str, os.PathLike[str]], pieces: Iterable[Any]) -> None:
    """Writes the bytes-like pieces into dest whole or not at all: into a new
    file beside it (made exclusively: a name that exists, a link included,
    is never opened), flushed to the disk, then renamed over dest, which is
    replaced (a link at dest too, never written through)."""
    path = os.fspath(dest)
    flags = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0) | getattr(os, "O_NOFOLLOW", 0)
             | getattr(os, "O_CLOEXEC", 0))
    for attempt in range(_TEMPORARY_NAME_ATTEMPTS):
        temporary = f"{path}.zor2wav-partial-{attempt}"
        try:
            descriptor = os.open(temporary, flags, 0o666)
            break
        except FileExistsError:
            continue
    else:
        raise FileExistsError(f"no free name for a temporary file beside {path!r}")
    try:
        with os.fdopen(descriptor, "wb") as file:
            for piece in pieces:
                file.write(piece)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def replace(source: Source, stream: StreamKey, data: NDArray[Any], samplerate: SupportsIndex,
            dest: Union[str, os.PathLike[str]], *, in_place: bool = False) -> None:
    """Writes to dest the container source with one stream's sound replaced,
    as `zortool replace` does: data (shaped as read() gives it: (frames,)
    for mono, (frames, channels) for mono or stereo) at samplerate is
    encoded into the stream (an index, negative from the end, or an exact
    name). Every byte of the container stays as it was except that stream's
    payload and its header's channel length, channel count and sample rate.

    data is int16, int32 (its top 16 bits), float32 or float64 (scaled by
    32768, clipped and rounded, as soundfile writes 16-bit PCM). A stream
    holds whole frames of 28 samples: data of another length ends in
    silence up to the next one, with a warning. The stream decodes to the
    same samples whatever history a player starts it with; the converter
    carries history over, so the first samples of later streams of the same
    history (mono or stereo) may decode a little differently.

    dest is written whole or not at all, through a temporary file beside it
    renamed over it. dest that is the container's own file (by any name; a
    path, an open file or a memmap of it) is refused unless in_place is
    true.

    Raises StreamIndexError or StreamNameError (Errors, and an IndexError or
    a KeyError) for a stream that is not there; Error for data of more than
    two channels, another dtype or shape, NaN, a length the stream's 32-bit
    sizes cannot hold, a samplerate outside 0 to 2**32 - 1, and for dest
    that is the container's file without in_place; TypeError for data that
    is no numpy array, a samplerate that is no whole number, a source that
    is none; OSError (FileNotFoundError, ...) when source cannot be read or
    dest cannot be written."""
    container_source = open_source(source)
    try:
        identity = container_source.identity()
        if identity is not None and not in_place and path_identity(os.fspath(dest)) == identity:
            raise Error(f"{os.fspath(dest)!r} is the container's own file; give in_place=True to replace it there")
        content = container_source.content()
        with Container(content) as container:
            chosen = container[stream].info
            offset = sum(STREAM_HEADER_BYTES + earlier.info.payload_size
                         for earlier in itertools.islice(container, chosen.index))
        encoded = _encode(data, samplerate, f"stream {chosen.index} ({chosen.name})")
        header = np.frombuffer(content, np.uint8, STREAM_HEADER_BYTES, offset).copy()
        _write_header(header, encoded, None)
        payload_end = min(len(content), offset + STREAM_HEADER_BYTES + chosen.payload_size)
        _write_whole(dest, [content[:offset], header, encoded.payload, content[payload_end:]])
    finally:
        container_source.close()


def _stream_name(name: object, subject: str) -> bytes:
    """The name's bytes for the stream header: UTF-8 for text, cut to 16
    bytes before a character that would not fit, with a warning."""
    if isinstance(name, str):
        encoded = name.encode("utf-8", "surrogateescape")
    elif isinstance(name, bytes):
        encoded = name
    else:
        raise TypeError(f"{subject}: a stream name is str or bytes, not {type(name).__name__}")
    if b"\0" in encoded:
        raise Error(f"{subject}: the stream name {name!r} holds a NUL byte, which would end it")
    if len(encoded) <= _NAME_BYTES:
        return encoded
    cut = _NAME_BYTES
    while cut > 0 and encoded[cut] & 0xC0 == 0x80:  # within a UTF-8 character
        cut -= 1
    kept = encoded[:cut].decode("utf-8", "surrogateescape") if isinstance(name, str) else encoded[:cut]
    warnings.warn(f"{subject}: the stream name {name!r} is cut to {_NAME_BYTES} bytes: {kept!r}", stacklevel=3)
    return encoded[:cut]


def pack(streams: Iterable[Tuple[Union[str, bytes], NDArray[Any], SupportsIndex]],
         dest: Union[str, os.PathLike[str]]) -> None:
    """Writes to dest a new container of one stream for each (name, data,
    samplerate) of streams, in order, as `zortool pack` does: data as
    replace() takes it, encoded; name (str, written as UTF-8, or bytes) cut
    to the header's 16 bytes, with a warning; the header bytes that no
    reader reads are zero. A stream holds whole frames of 28 samples: data
    of another length ends in silence up to the next one, with a warning.
    dest is written whole or not at all, through a temporary file beside it
    renamed over it.

    Raises Error for data of more than two channels, another dtype or
    shape, NaN, a length the stream's 32-bit sizes cannot hold, a
    samplerate outside 0 to 2**32 - 1, a name holding a NUL byte; TypeError
    for an entry that is no (name, data, samplerate), a name that is
    neither str nor bytes, data that is no numpy array, a samplerate that is
    no whole number; OSError when dest cannot be written. Nothing is written
    when any stream is refused."""
    pieces: List[NDArray[np.uint8]] = []
    for index, entry in enumerate(streams):
        try:
            name, data, samplerate = entry
        except (TypeError, ValueError):
            raise TypeError(f"stream {index} is (name, data, samplerate), not {type(entry).__name__}") from None
        subject = f"stream {index}"
        name_bytes = _stream_name(name, subject)
        encoded = _encode(data, samplerate, f"{subject} ({name_bytes.decode('utf-8', 'replace')})")
        header = np.zeros(STREAM_HEADER_BYTES, np.uint8)
        _write_header(header, encoded, name_bytes)
        pieces += [header, encoded.payload]
    _write_whole(dest, pieces)
