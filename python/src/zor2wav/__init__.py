"""Read sound containers (*_ZOR.DAT) into numpy arrays, bit-exactly.

A container holds streams of 4-bit ADPCM, mono or stereo, each with a name
and a sample rate. This package decodes them exactly as the zor2wav
converter does: the same 16-bit samples, the same WAV files. Its calls take
the arguments that soundfile's calls take, where they mean the same.

    import zor2wav
    for info in zor2wav.info("BGM_ZOR.DAT"):        # decodes nothing
        print(info.index, info.name, info.channels, info.samplerate, info.duration)
    data, samplerate = zor2wav.read("BGM_ZOR.DAT", stream="TITLE")
    data, samplerate = zor2wav.read("BGM_ZOR.DAT", 1, start=-22050, dtype="float32")
    for block in zor2wav.blocks("BGM_ZOR.DAT", 0, blocksize=4096, overlap=512):
        pass
    zor2wav.extract("BGM_ZOR.DAT", "wav")           # the converter's files
    zor2wav.replace("BGM_ZOR.DAT", "TITLE", data, samplerate, "NEW_ZOR.DAT")
    zor2wav.pack([("TITLE", data, samplerate)], "NEW_ZOR.DAT")

A source is a path, a bytes-like object (bytes, bytearray, memoryview, a
numpy array, a memmap, an mmap: read in place, not copied) or a binary file
object. A file object that can seek is read piece by piece, never whole
(the container is the whole file, from its start); one that cannot (a pipe,
sys.stdin.buffer) is read whole, from where it is, first.

Samples are int16 as stored, or as dtype asks: 'int32' (sample << 16),
'float32' or 'float64' (sample / 32768, from -1.0 up to 1.0 less a step),
as soundfile converts 16-bit PCM. They are shaped (frames,) for mono and
(frames, 2) for stereo, left then right, or always (frames, channels) with
always_2d. The decoder's history carries over from stream to stream (mono
streams share one, stereo streams another), so reading a stream decodes the
earlier streams that share its history and throws their samples away;
iterating over an open container and reading each stream in turn decodes
every stream once.

Errors are exceptions: OSError and its kinds (FileNotFoundError, ...) for
paths and reads; zor2wav.Error (a ValueError) for a stream the converter
refuses; for a stream that is not there, an Error that is an IndexError too
(by index) or a KeyError too (by name); TypeError and ValueError for
arguments that are wrong.
"""
from __future__ import annotations

import ctypes
import importlib
import operator
import os
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import (TYPE_CHECKING, Any, BinaryIO, Dict, Iterator, List, Optional, SupportsIndex, Tuple,
                    TypeVar, Union, overload)

import numpy as np

from . import _native
from ._native import lib
from ._sources import Source as _Source
from ._sources import open_source

if TYPE_CHECKING:
    from typing import Literal, Type

    from numpy.typing import DTypeLike, NDArray

    # The dtypes that say which array read() gives; others give NDArray[Any].
    _Int16 = Literal["int16"]
    _Int32 = Literal["int32"]
    _Float32 = Literal["float32"]
    _Float64 = Literal["float64"]

__all__ = ["Container", "Error", "Stream", "StreamIndexError", "StreamInfo", "StreamNameError", "blocks",
           "extract", "info", "open", "pack", "read", "replace"]

__version__: str = lib.zor2wav_version().decode()
"""The version of the library inside the package."""

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, np.ndarray, BinaryIO]
"""A path, a bytes-like object or a binary file object."""
StreamKey = Union[int, str, bytes]
"""A stream's index (negative from the end), or its exact name."""
_Sample = TypeVar("_Sample", bound=np.generic)

# Frames decoded per library call: large enough that the call's cost
# vanishes, small enough that Ctrl-C is seen between calls.
_CHUNK_FRAMES = 1 << 20
_DISCARD_FRAMES = 1 << 16
# Frames decoded at a time for a dtype other than int16, then converted.
_CONVERT_FRAMES = 1 << 16

# The sample types read() makes, and the factor from int16 to each, as
# soundfile converts 16-bit PCM.
_SCALES: Dict[np.dtype[Any], float] = {
    np.dtype(np.int16): 1, np.dtype(np.int32): 1 << 16,
    np.dtype(np.float32): 1 / 32768, np.dtype(np.float64): 1 / 32768,
}
_DTYPE_NAMES = sorted(str(dtype) for dtype in _SCALES)


class Error(ValueError):
    """A stream the converter refuses (neither mono nor stereo), a stream
    index or name the container does not have, or streams `extract` could
    not write; `paths` lists the files `extract` did write."""

    def __init__(self, message: str, paths: Optional[List[Path]] = None) -> None:
        super().__init__(message)
        self.paths: List[Path] = paths or []

    __str__ = ValueError.__str__  # not KeyError's quoting, in the class below


class StreamIndexError(Error, IndexError):
    """No stream of that index: catch it as zor2wav.Error or IndexError."""


class StreamNameError(Error, KeyError):
    """No stream of that name: catch it as zor2wav.Error or KeyError."""


@dataclass(frozen=True)
class StreamInfo:
    """One stream's header and length, found without decoding.

    index: 0 for the container's first stream. name: the header's name as
    text (UTF-8, each invalid byte sequence as U+FFFD); name_bytes: the
    header's exact 16 bytes or fewer, up to the first NUL. channels: as
    stored (only 1 and 2 decode); samplerate: per second, as stored.
    frames: sample frames the stream decodes to, None for a stream that
    cannot be decoded; duration: frames / samplerate in seconds (0.0 for a
    rate of 0 and for a stream that cannot be decoded). payload_size: its
    encoded bytes. decodable: mono or stereo. file_name: the converter's WAV
    file name for it, such as "0003_HIT.wav".
    """

    index: int
    name: str
    name_bytes: bytes
    channels: int
    samplerate: int
    frames: Optional[int]
    duration: float
    payload_size: int
    decodable: bool
    file_name: str


try:
    _multiarray = importlib.import_module("numpy._core.multiarray")
except ImportError:  # numpy before 2.0
    _multiarray = importlib.import_module("numpy.core.multiarray")
_set_huge_pages = getattr(_multiarray, "_set_madvise_hugepage", None)
_huge_pages_lock = threading.Lock()


def _sample_array(frames: int, channels: int, dtype: np.dtype[Any]) -> np.ndarray[Any, np.dtype[Any]]:
    """An uninitialised array for decoded samples, in small pages. numpy
    asks Linux for huge pages for large arrays, and where the kernel
    compacts memory to find them the array's first writing cost more than
    its decoding; the decoder writes each page once, in order."""
    if _set_huge_pages is None:
        return np.empty((frames, channels), dtype=dtype)
    with _huge_pages_lock:
        were_asked = _set_huge_pages(False)
        try:
            return np.empty((frames, channels), dtype=dtype)
        finally:
            _set_huge_pages(were_asked)


def _sample_type(dtype: object) -> np.dtype[Any]:
    """dtype as a numpy dtype, if it is one that read() makes; ValueError if not."""
    try:
        chosen = np.dtype(dtype) if dtype is not None else None  # type: ignore[call-overload]
    except TypeError:
        chosen = None
    for known in _SCALES:
        if chosen is not None and chosen == known:  # numpy reads None as float64
            return known
    raise ValueError(f"dtype must be one of {_DTYPE_NAMES}, not {dtype!r}")


def _samples_of(out: object, channels: int) -> np.ndarray[Any, np.dtype[Any]]:
    """out as a (frames, channels) view, if read() can fill it; else
    TypeError or ValueError, as soundfile says for the same faults."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out is a numpy array, not {type(out).__name__}")
    _sample_type(out.dtype)
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    if not ((out.ndim == 1 and channels == 1) or (out.ndim == 2 and out.shape[1] == channels)):
        raise ValueError(f"out's shape {out.shape} does not hold {channels} channel{'s' * (channels != 1)}: "
                         f"{'(frames,) or ' * (channels == 1)}(frames, {channels})")
    return out.reshape(len(out), channels)


def _header_of(info: StreamInfo) -> _native.StreamHeader:
    return _native.StreamHeader(info.index, info.name_bytes, info.channels, info.samplerate, info.payload_size)


def _whole_number(value: object, what: str) -> int:
    """value as an int, for ints and numpy's integers; TypeError for others."""
    if isinstance(value, bool):
        raise TypeError(f"{what}, not bool")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what}, not {type(value).__name__}") from None


def _group(channels: int) -> int:
    """Which decoder history a stream uses: 1 mono, 2 stereo, 0 none."""
    return channels if channels in (1, 2) else 0


class _Walk:
    """One reader's pass over the container, and whether its decoder history
    is the converter's: clean[g] stays true while every stream of history g
    that the walk passed was decoded to its end."""

    def __init__(self, source: _Source) -> None:
        self.source = source
        self.reader: Optional[int] = source.open_reader()
        self.header = _native.StreamHeader()
        self.index = -1
        self.ended = False
        self.position = 0  # sample frames read of the current stream
        self.finished = True  # the current stream has given all its frames
        self.clean = {1: True, 2: True}

    def close(self) -> None:
        lib.zor2wav_close(self.reader)
        self.reader = None

    @property
    def group(self) -> int:
        return _group(self.header.channel_count)

    def next_stream(self) -> bool:
        if self.ended:
            return False
        if self.index >= 0 and self.group and not self.finished:
            self.clean[self.group] = False
        status: int = lib.zor2wav_next_stream(self.reader, self.header)
        if status < 0:
            self.ended = True
            raise self.source.read_error()
        if status == 0:
            self.ended = True
            return False
        self.index += 1
        self.position = 0
        self.finished = self.group == 0
        return True

    def read_into(self, address: int, frames: int) -> int:
        """Decodes up to frames sample frames to address; the count."""
        got: int = lib.zor2wav_read_pcm_frames(self.reader, address, frames)
        if got < 0:
            self.finished = True
            self.clean[self.group] = False
            raise self.source.read_error()
        self.position += got
        if got == 0 and frames > 0:
            self.finished = True
        return got

    def discard(self, frames: int = -1) -> None:
        """Decodes frames sample frames (-1: to the stream's end) and drops them."""
        if frames == 0:
            return
        scratch = np.empty(_DISCARD_FRAMES * 2, dtype=np.int16)
        address = scratch.ctypes.data
        while frames != 0:
            piece = _DISCARD_FRAMES if frames < 0 else min(frames, _DISCARD_FRAMES)
            got = self.read_into(address, piece)
            if got == 0:
                return
            if frames > 0:
                frames -= got

    def info(self) -> StreamInfo:
        header = self.header
        counted: int = lib.zor2wav_stream_frame_count(self.reader)
        frames: Optional[int] = counted
        if counted == _native.ERROR_CHANNEL_COUNT:
            frames = None
        elif counted < 0:
            raise self.source.read_error()
        name_bytes: bytes = header.name
        sample_rate: int = header.sample_rate
        return StreamInfo(
            index=header.index,
            name=name_bytes.decode("utf-8", "replace"),
            name_bytes=name_bytes,
            channels=header.channel_count,
            samplerate=sample_rate,
            frames=frames,
            duration=frames / sample_rate if frames is not None and sample_rate else 0.0,
            payload_size=header.payload_size,
            decodable=self.group != 0,
            file_name=_native.decode_path(_native.text_out(lib.zor2wav_glue_file_name, header)),
        )


class Container:
    """An open container: iterate over it for its streams, in order, index
    it by stream index or exact name, len() counts its streams. Use it in a
    with statement, or call close(). One thread at a time reads it; others
    wait."""

    def __init__(self, source: Source) -> None:
        """Opens source: a path, a bytes-like object or a binary file object.

        Raises OSError (FileNotFoundError, ...) when it cannot be opened or
        read, TypeError when it is none of these."""
        self._source = open_source(source)
        self._lock = threading.RLock()
        self._infos: List[StreamInfo] = []
        self._all_found = False  # _infos holds every stream
        self._info_walk: Optional[_Walk] = None
        self._walk: Optional[_Walk] = None
        self._closed = False

    def __enter__(self) -> Container:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:  # noqa: S110 (at interpreter exit the library may be gone)
                pass

    def close(self) -> None:
        """Closes the container; its streams can no longer be read."""
        with self._lock:
            for walk in (self._info_walk, self._walk):
                if walk is not None:
                    walk.close()
            self._info_walk = self._walk = None
            if not self._closed:
                self._closed = True
                self._source.close()

    def __iter__(self) -> Iterator[Stream]:
        """The streams in container order; each reads from its own start.

        Raises OSError when the container cannot be read, ValueError once
        it is closed."""
        index = 0
        while True:
            info = self._info(index)
            if info is None:
                return
            yield Stream(self, info)
            index += 1

    def __len__(self) -> int:
        """The number of streams (every header is read; nothing decoded).

        Raises OSError when the container cannot be read, ValueError once
        it is closed."""
        self._info(-1)
        return len(self._infos)

    def __getitem__(self, key: StreamKey) -> Stream:
        """The stream of that index (negative counts from the end), or the
        first one of that exact name (str, or bytes for name_bytes).

        Raises StreamIndexError (an Error and an IndexError) or
        StreamNameError (an Error and a KeyError) when there is none,
        TypeError for a key that is neither, OSError when the container
        cannot be read, ValueError once it is closed."""
        if not isinstance(key, (str, bytes)):
            index = _whole_number(key, "a stream is an index or a name")
            if index < 0:
                index += len(self)
            info = self._info(index) if index >= 0 else None
        else:
            info = next((stream.info for stream in self if key in (stream.info.name, stream.info.name_bytes)),
                        None)
        if info is None:
            count = len(self)
            missing = StreamNameError if isinstance(key, (str, bytes)) else StreamIndexError
            raise missing(f"no stream {key!r}: the container has {count} stream{'s' * (count != 1)}")
        return Stream(self, info)

    def _check_open(self) -> None:
        if self._closed:
            raise ValueError("the container is closed")

    def _info(self, index: int) -> Optional[StreamInfo]:
        """The info of stream index, walking the headers as far as needed
        (a walk of their own, which decodes nothing); None past the last
        stream. index -1 walks them all."""
        with self._lock:
            self._check_open()
            while (index < 0 or index >= len(self._infos)) and not self._all_found:
                if self._info_walk is None:
                    # After a read error a new walk goes on where the last one failed.
                    self._info_walk = _Walk(self._source)
                walk = self._info_walk
                try:
                    while walk.index + 1 < len(self._infos) and walk.next_stream():
                        pass
                    found = walk.next_stream()
                    if found:
                        self._infos.append(walk.info())
                except BaseException:
                    walk.close()
                    self._info_walk = None
                    raise
                if not found:
                    walk.close()
                    self._info_walk = None
                    self._all_found = True
            return self._infos[index] if 0 <= index < len(self._infos) else None

    def _walk_at(self, info: StreamInfo, position: int) -> _Walk:
        """A walk at stream info.index with position frames read, its
        history the converter's: the current one when it can get there,
        else a new one from the container's start."""
        group = _group(info.channels)
        walk = self._walk
        usable = (walk is not None and walk.clean[group]
                  and (walk.index < info.index or (walk.index == info.index and walk.position <= position)))
        if walk is None or not usable:
            if walk is not None:
                walk.close()
            self._walk = None
            walk = self._walk = _Walk(self._source)
        while walk.index < info.index:
            if walk.index >= 0 and walk.group == group:
                walk.discard()
            if not walk.next_stream():
                raise Error(f"stream {info.index} is no longer in the container")
        walk.discard(position - walk.position)
        return walk


class Stream:
    """One stream of an open container, with its own reading position, as
    soundfile's SoundFile has one: info is its StreamInfo; read() and
    blocks() decode from the position on; seek() and tell() move and give
    it, in sample frames."""

    def __init__(self, container: Container, info: StreamInfo) -> None:
        self._container = container
        self._position = 0
        self.info: StreamInfo = info

    def __repr__(self) -> str:
        return f"<zor2wav.Stream {self.info.index} {self.info.name!r}>"

    def _frames(self) -> int:
        """The stream's frames; Error with the converter's message for a
        stream that is neither mono nor stereo."""
        info = self.info
        if info.frames is None:
            message = _native.text_out(lib.zor2wav_glue_stream_message, _header_of(info),
                                       _native.ERROR_CHANNEL_COUNT, b"").decode()
            raise Error(f"stream {info.index} ({info.name}): {message}")
        return info.frames

    def tell(self) -> int:
        """The reading position, in sample frames from the stream's start."""
        return self._position

    def seek(self, frames: SupportsIndex, whence: int = os.SEEK_SET) -> int:
        """Moves the reading position to frames from the start (whence
        os.SEEK_SET), from the position (SEEK_CUR) or from the end
        (SEEK_END); gives the new position.

        Raises ValueError for a position before the start or past the end,
        or an unknown whence; TypeError for frames that is no whole number;
        Error for a stream that is neither mono nor stereo."""
        total = self._frames()
        offset = _whole_number(frames, "frames is a number")
        bases = {os.SEEK_SET: 0, os.SEEK_CUR: self._position, os.SEEK_END: total}
        if whence not in bases:
            raise ValueError(f"whence is os.SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        position = bases[whence] + offset
        if not 0 <= position <= total:
            raise ValueError(f"position {position} is outside the stream's {total} frames")
        self._position = position
        return position

    @overload
    def read(self, frames: SupportsIndex = ..., dtype: _Int16 = ..., always_2d: bool = ...,
             fill_value: Optional[float] = ..., out: None = ...) -> NDArray[np.int16]: ...

    @overload
    def read(self, frames: SupportsIndex = ..., *, dtype: _Int32, always_2d: bool = ...,
             fill_value: Optional[float] = ..., out: None = ...) -> NDArray[np.int32]: ...

    @overload
    def read(self, frames: SupportsIndex = ..., *, dtype: _Float32, always_2d: bool = ...,
             fill_value: Optional[float] = ..., out: None = ...) -> NDArray[np.float32]: ...

    @overload
    def read(self, frames: SupportsIndex = ..., *, dtype: _Float64, always_2d: bool = ...,
             fill_value: Optional[float] = ..., out: None = ...) -> NDArray[np.float64]: ...

    @overload
    def read(self, frames: SupportsIndex = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
             fill_value: Optional[float] = ..., *, out: NDArray[_Sample]) -> NDArray[_Sample]: ...

    @overload
    def read(self, frames: SupportsIndex = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
             fill_value: Optional[float] = ..., out: Optional[NDArray[Any]] = ...) -> NDArray[Any]: ...

    def read(self, frames: SupportsIndex = -1, dtype: DTypeLike = "int16", always_2d: bool = False,
             fill_value: Optional[float] = None, out: Optional[NDArray[Any]] = None) -> NDArray[Any]:
        """Decodes up to frames sample frames from the position (all that
        are left for -1), as soundfile's SoundFile.read does.

        dtype: 'int16' (the samples as stored), 'int32', 'float32' or
        'float64'. The array is shaped (frames,) for mono and (frames, 2) for
        stereo, or (frames, channels) always with always_2d. With fill_value,
        frames past the stream's end are that value, and the array is as long
        as asked; without, it is shorter. With out (a C-contiguous array of
        one of those dtypes, shaped as read() shapes them), the frames go into
        out, as many as fit (fewer when frames says so), and out is given
        back: the part filled, or the whole of it with fill_value.

        Reading a stream first decodes the earlier ones that share its
        history (mono or stereo) and drops their samples, unless the
        container was just read up to here in order.

        Raises Error for a stream that is neither mono nor stereo, OSError
        when the container cannot be read, ValueError for a dtype or an out
        that does not fit and once the container is closed, TypeError for
        frames that is no whole number or an out that is no numpy array."""
        total = self._frames()
        count = _whole_number(frames, "frames is a number")
        channels = self.info.channels
        left = max(total - self._position, 0)
        if out is None:
            if count < 0 or (count > left and fill_value is None):
                count = left
            samples = _sample_array(count, channels, _sample_type(dtype))
            result = samples if always_2d or channels != 1 else samples.reshape(-1)
        else:
            samples = _samples_of(out, channels)
            if count < 0 or count > len(samples):
                count = len(samples)
            result = out
        done = self._decode(samples[:min(count, left)], total)
        if done < len(samples):
            if fill_value is None:
                # Fewer frames than counted (the bytes changed) keep no array's worth of memory.
                return result[:done] if out is not None else result[:done].copy()
            samples[done:] = fill_value
        return result

    def _decode(self, samples: np.ndarray[Any, np.dtype[Any]], total: int) -> int:
        """Decodes the next len(samples) sample frames into samples, (frames,
        channels) C-contiguous; the count, which is less only when the
        container changed."""
        wanted = len(samples)
        scale = _SCALES[samples.dtype]
        with self._container._lock:
            self._container._check_open()
            walk = self._container._walk_at(self.info, self._position)
            if scale == 1:
                staging = samples
            else:
                staging = np.empty((min(wanted, _CONVERT_FRAMES), self.info.channels), dtype=np.int16)
            done = 0
            while done < wanted:
                piece = min(wanted - done, _CHUNK_FRAMES, len(staging))
                target = staging[done:] if staging is samples else staging
                got = walk.read_into(target.ctypes.data, piece)
                if got == 0:
                    break
                if staging is not samples:
                    converted = samples[done:done + got]
                    converted[...] = staging[:got]
                    converted *= samples.dtype.type(scale)
                done += got
            if self._position + done == total and not walk.finished:
                # At the counted end the walk learns that the stream is over, so
                # that leaving it keeps the history. Counting and decoding
                # disagree only when the bytes changed in between.
                if walk.read_into(np.empty(2, dtype=np.int16).ctypes.data, 1) > 0:
                    raise Error(f"stream {self.info.index} ({self.info.name}): "
                                "the container changed while it was read")
            self._position += done
        return done

    def _start_reading(self, start: SupportsIndex, stop: Optional[SupportsIndex], frames: SupportsIndex) -> int:
        """Moves to start and gives the frames to read up to stop, as
        soundfile's read() takes start, stop and frames (negative start and
        stop count from the end; frames and stop exclude each other)."""
        total = self._frames()
        first = _whole_number(start, "start is a number")
        last = None if stop is None else _whole_number(stop, "stop is a number")
        count = _whole_number(frames, "frames is a number")
        if count >= 0 and last is not None:
            raise TypeError("only one of frames and stop may be given")
        first, last, _ = slice(first, last).indices(total)
        self._position = first
        return count if count >= 0 else max(last - first, 0)

    @overload
    def blocks(self, blocksize: Optional[SupportsIndex] = ..., overlap: SupportsIndex = ...,
               frames: SupportsIndex = ..., dtype: _Int16 = ..., always_2d: bool = ...,
               fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.int16]]: ...

    @overload
    def blocks(self, blocksize: Optional[SupportsIndex] = ..., overlap: SupportsIndex = ...,
               frames: SupportsIndex = ..., *, dtype: _Int32, always_2d: bool = ...,
               fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.int32]]: ...

    @overload
    def blocks(self, blocksize: Optional[SupportsIndex] = ..., overlap: SupportsIndex = ...,
               frames: SupportsIndex = ..., *, dtype: _Float32, always_2d: bool = ...,
               fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.float32]]: ...

    @overload
    def blocks(self, blocksize: Optional[SupportsIndex] = ..., overlap: SupportsIndex = ...,
               frames: SupportsIndex = ..., *, dtype: _Float64, always_2d: bool = ...,
               fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.float64]]: ...

    @overload
    def blocks(self, blocksize: Optional[SupportsIndex] = ..., overlap: SupportsIndex = ...,
               frames: SupportsIndex = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
               fill_value: Optional[float] = ..., *, out: NDArray[_Sample]) -> Iterator[NDArray[_Sample]]: ...

    @overload
    def blocks(self, blocksize: Optional[SupportsIndex] = ..., overlap: SupportsIndex = ...,
               frames: SupportsIndex = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
               fill_value: Optional[float] = ..., out: Optional[NDArray[Any]] = ...) -> Iterator[NDArray[Any]]: ...

    def blocks(self, blocksize: Optional[SupportsIndex] = None, overlap: SupportsIndex = 0,
               frames: SupportsIndex = -1, dtype: DTypeLike = "int16", always_2d: bool = False,
               fill_value: Optional[float] = None, out: Optional[NDArray[Any]] = None) -> Iterator[NDArray[Any]]:
        """The stream from the position on in blocks of blocksize sample
        frames (65536 when neither blocksize nor out is given), as soundfile's
        SoundFile.blocks gives them: each block begins with the last overlap
        frames of the one before; the last block is shorter, or filled up
        with fill_value; frames, dtype and always_2d as read() takes them.
        Each block is a new array, or with out (blocksize is then len(out))
        out itself, filled again for each block.

        Raises at once: TypeError for both blocksize and out, or numbers
        that are no whole numbers; ValueError for a blocksize below 1, an
        overlap outside 0 to blocksize - 1, a dtype or an out that does not
        fit; Error for a stream that is neither mono nor stereo. While
        blocks are read: OSError when the container cannot be read."""
        total = self._frames()
        channels = self.info.channels
        if out is not None and blocksize is not None:
            raise TypeError("only one of blocksize and out may be given")
        if out is None:
            size = 65536 if blocksize is None else _whole_number(blocksize, "blocksize is a number")
            if size < 1:
                raise ValueError(f"blocksize must be at least 1, not {size}")
            dtype = _sample_type(dtype)
        elif len(_samples_of(out, channels)) == 0:
            raise ValueError("out holds no frames")
        else:
            size = len(out)
        kept = _whole_number(overlap, "overlap is a number")
        if not 0 <= kept < size:
            raise ValueError(f"overlap must be from 0 to blocksize - 1 ({size - 1}), not {kept}")
        count = _whole_number(frames, "frames is a number")
        left = max(total - self._position, 0)
        if count < 0 or (count > left and fill_value is None):
            count = left
        if out is None:
            # Without fill_value no block is longer than the frames to read:
            # a blocksize meant as "all at once" takes no more memory than that.
            length = size if fill_value is not None else min(size, count)
            buffer: NDArray[Any] = np.empty((length,) if channels == 1 and not always_2d else (length, channels),
                                            dtype=dtype)
        else:
            buffer = out
        return self._blocks(buffer, kept, count, fill_value, copy=out is None)

    def _blocks(self, buffer: NDArray[Any], overlap: int, frames: int, fill_value: Optional[float],
                copy: bool) -> Iterator[NDArray[Any]]:
        carried: Optional[NDArray[Any]] = None  # the last overlap frames of the block before
        while frames > 0:
            start = 0 if carried is None else len(carried)
            if carried is not None:
                buffer[:start] = carried
            wanted = min(len(buffer) - start, frames)
            got = len(self.read(wanted, fill_value=fill_value, out=buffer[start:]))
            if overlap:
                carried = buffer[len(buffer) - overlap:].copy()
            block = buffer if fill_value is not None or start + got == len(buffer) else buffer[:start + got]
            last = frames == wanted or (got < wanted and fill_value is None)
            yield block.copy() if copy and not last else block  # the last one's buffer is not filled again
            if got < wanted and fill_value is None:
                return  # the stream ended before its count: the container changed
            frames -= wanted


def open(source: Source) -> Container:  # noqa: A001 (the name is the package's API)
    """Opens a container for reading its streams one by one:

        with zor2wav.open("BGM_ZOR.DAT") as container:
            for stream in container:
                data = stream.read()

    Raises OSError (FileNotFoundError, ...) when source cannot be opened or
    read, TypeError when it is no source."""
    return Container(source)


def info(source: Source) -> List[StreamInfo]:
    """The streams of the container, in order, without decoding them.

    Raises OSError (FileNotFoundError, ...) when source cannot be opened or
    read, TypeError when it is no source."""
    with Container(source) as container:
        return [stream.info for stream in container]


@overload
def read(source: Source, stream: StreamKey = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
         stop: Optional[SupportsIndex] = ..., dtype: _Int16 = ..., always_2d: bool = ...,
         fill_value: Optional[float] = ..., out: None = ...) -> Tuple[NDArray[np.int16], int]: ...


@overload
def read(source: Source, stream: StreamKey = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
         stop: Optional[SupportsIndex] = ..., *, dtype: _Int32, always_2d: bool = ...,
         fill_value: Optional[float] = ..., out: None = ...) -> Tuple[NDArray[np.int32], int]: ...


@overload
def read(source: Source, stream: StreamKey = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
         stop: Optional[SupportsIndex] = ..., *, dtype: _Float32, always_2d: bool = ...,
         fill_value: Optional[float] = ..., out: None = ...) -> Tuple[NDArray[np.float32], int]: ...


@overload
def read(source: Source, stream: StreamKey = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
         stop: Optional[SupportsIndex] = ..., *, dtype: _Float64, always_2d: bool = ...,
         fill_value: Optional[float] = ..., out: None = ...) -> Tuple[NDArray[np.float64], int]: ...


@overload
def read(source: Source, stream: StreamKey = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
         stop: Optional[SupportsIndex] = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
         fill_value: Optional[float] = ..., *, out: NDArray[_Sample]) -> Tuple[NDArray[_Sample], int]: ...


@overload
def read(source: Source, stream: StreamKey = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
         stop: Optional[SupportsIndex] = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
         fill_value: Optional[float] = ..., out: Optional[NDArray[Any]] = ...) -> Tuple[NDArray[Any], int]: ...


def read(source: Source, stream: StreamKey = 0, frames: SupportsIndex = -1, start: SupportsIndex = 0,
         stop: Optional[SupportsIndex] = None, dtype: DTypeLike = "int16", always_2d: bool = False,
         fill_value: Optional[float] = None, out: Optional[NDArray[Any]] = None) -> Tuple[NDArray[Any], int]:
    """Decodes one stream, by index or exact name: (data, samplerate), data
    holding the samples of the converter's WAV file, as soundfile's read()
    gives a file's.

    start and stop choose sample frames as a slice does (negative ones
    count from the end); frames, the number to read from start, is the
    other way to say where to stop. dtype: 'int16' (the samples as stored),
    'int32' (sample << 16), 'float32' or 'float64' (sample / 32768). data
    is shaped (frames,) for mono and (frames, 2) for stereo, or (frames,
    channels) always with always_2d. fill_value fills frames asked for past
    the stream's end; without it data is shorter. With out, the frames go
    into out and the part filled is data. Stream.read tells more.

    The earlier streams that share the stream's history (mono or stereo)
    are decoded too, their samples dropped, since the stream's first
    samples are predicted from theirs.

    Raises StreamIndexError or StreamNameError (Errors, and an IndexError
    or a KeyError) for a stream that is not there; Error for one that is
    neither mono nor stereo; OSError (FileNotFoundError, ...) when source
    cannot be opened or read; TypeError for a source that is none, for
    numbers that are no whole numbers, for both frames and stop;
    ValueError for a dtype or an out that does not fit."""
    with Container(source) as container:
        chosen = container[stream]
        count = chosen._start_reading(start, stop, frames)
        data: NDArray[Any] = chosen.read(count, dtype, always_2d, fill_value, out)
        return data, chosen.info.samplerate


@overload
def blocks(source: Source, stream: StreamKey = ..., blocksize: Optional[SupportsIndex] = ...,
           overlap: SupportsIndex = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
           stop: Optional[SupportsIndex] = ..., dtype: _Int16 = ..., always_2d: bool = ...,
           fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.int16]]: ...


@overload
def blocks(source: Source, stream: StreamKey = ..., blocksize: Optional[SupportsIndex] = ...,
           overlap: SupportsIndex = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
           stop: Optional[SupportsIndex] = ..., *, dtype: _Int32, always_2d: bool = ...,
           fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.int32]]: ...


@overload
def blocks(source: Source, stream: StreamKey = ..., blocksize: Optional[SupportsIndex] = ...,
           overlap: SupportsIndex = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
           stop: Optional[SupportsIndex] = ..., *, dtype: _Float32, always_2d: bool = ...,
           fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.float32]]: ...


@overload
def blocks(source: Source, stream: StreamKey = ..., blocksize: Optional[SupportsIndex] = ...,
           overlap: SupportsIndex = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
           stop: Optional[SupportsIndex] = ..., *, dtype: _Float64, always_2d: bool = ...,
           fill_value: Optional[float] = ..., out: None = ...) -> Iterator[NDArray[np.float64]]: ...


@overload
def blocks(source: Source, stream: StreamKey = ..., blocksize: Optional[SupportsIndex] = ...,
           overlap: SupportsIndex = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
           stop: Optional[SupportsIndex] = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
           fill_value: Optional[float] = ..., *, out: NDArray[_Sample]) -> Iterator[NDArray[_Sample]]: ...


@overload
def blocks(source: Source, stream: StreamKey = ..., blocksize: Optional[SupportsIndex] = ...,
           overlap: SupportsIndex = ..., frames: SupportsIndex = ..., start: SupportsIndex = ...,
           stop: Optional[SupportsIndex] = ..., dtype: DTypeLike = ..., always_2d: bool = ...,
           fill_value: Optional[float] = ..., out: Optional[NDArray[Any]] = ...) -> Iterator[NDArray[Any]]: ...


def blocks(source: Source, stream: StreamKey = 0, blocksize: Optional[SupportsIndex] = None,
           overlap: SupportsIndex = 0, frames: SupportsIndex = -1, start: SupportsIndex = 0,
           stop: Optional[SupportsIndex] = None, dtype: DTypeLike = "int16", always_2d: bool = False,
           fill_value: Optional[float] = None, out: Optional[NDArray[Any]] = None) -> Iterator[NDArray[Any]]:
    """Decodes one stream in blocks of blocksize sample frames, for streams
    too long to hold at once, as soundfile's blocks() gives a file's: each
    block begins with the last overlap frames of the one before; start,
    stop, frames, dtype, always_2d and fill_value as read() takes them; out
    as Stream.blocks takes it. The container stays open until the last
    block has been taken or the iterator is closed.

    Raises at once what read() raises for its arguments, the stream and
    the source, and TypeError for both blocksize and out; ValueError for a
    blocksize below 1 or an overlap outside 0 to blocksize - 1. While
    blocks are read: OSError when the container cannot be read."""
    container = Container(source)
    try:
        chosen = container[stream]
        count = chosen._start_reading(start, stop, frames)
        pieces: Iterator[NDArray[Any]] = chosen.blocks(blocksize, overlap, count, dtype, always_2d, fill_value,
                                                       out)
    except BaseException:
        container.close()
        raise
    return _closing(container, pieces)


def _closing(container: Container, pieces: Iterator[NDArray[Any]]) -> Iterator[NDArray[Any]]:
    with container:
        yield from pieces


def extract(source: Source, dest: Union[str, os.PathLike[str]]) -> List[Path]:
    """Writes every stream as the converter's WAV file (the same bytes, the
    same name) into the folder dest, made if missing, and gives the files'
    paths in stream order. Two streams of one file name are both kept, the
    later one as name_1.wav; so is a stream whose file would be the
    container's own file (a path, an open file, a memmap or an mmap of it),
    which is never written over. Characters the system forbids in file
    names become '_'.

    Raises Error, after the other streams are written, for streams the
    converter refuses or whose file cannot be made (the error names them;
    its paths attribute lists the files written); OSError at once when
    source cannot be opened or read or a file cannot be written; TypeError
    for a source that is none."""
    dest_path = Path(dest)
    os.makedirs(dest_path, exist_ok=True)
    prefix = _native.encode_path(os.path.join(dest_path, ""))
    written: List[Path] = []
    problems: List[str] = []
    container_source = open_source(source)
    try:
        identity = container_source.identity()
        walk = _Walk(container_source)
        extraction = lib.zorpy_extraction_open(prefix, identity is not None, *(identity or (0, 0)))
        try:
            if not extraction:
                raise MemoryError("no memory for an extraction")
            path_size = len(prefix) + 256
            path = ctypes.create_string_buffer(path_size)
            message = ctypes.create_string_buffer(path_size + 256)
            while walk.next_stream():
                result = lib.zorpy_extraction_convert(extraction, walk.reader, walk.header, path, path_size,
                                                      message, len(message))
                text = _native.decode_path(message.value)
                if result == _native.EXTRACTION_WRITTEN:
                    written.append(dest_path / _native.decode_path(path.value[len(prefix):]))
                elif result == _native.EXTRACTION_READ_ERROR:
                    raise container_source.read_error()
                elif result == _native.EXTRACTION_WRITE_ERROR:
                    raise OSError(text)
                elif result == _native.EXTRACTION_NO_MEMORY:
                    raise MemoryError(text or "no memory for converting a stream")
                if text:
                    problems.append(f"stream {walk.index}: {text}")
        finally:
            lib.zorpy_extraction_close(extraction)
            walk.close()
    finally:
        container_source.close()
    if problems:
        raise Error("; ".join(problems), written)
    return written


# Encoding, in a module of its own that uses the reading above.
from ._encode import pack, replace  # noqa: E402
