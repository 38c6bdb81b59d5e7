"""Read sound containers (*_ZOR.DAT) into numpy arrays, bit-exactly.

A container holds streams of 4-bit ADPCM, mono or stereo, each with a name
and a sample rate. This package decodes them exactly as the zor2wav
converter does: the same 16-bit samples, the same WAV files.

    import zor2wav
    for info in zor2wav.info("BGM_ZOR.DAT"):        # decodes nothing
        print(info.index, info.name, info.channels, info.samplerate, info.duration)
    data, samplerate = zor2wav.read("BGM_ZOR.DAT", stream="TITLE")
    zor2wav.extract("BGM_ZOR.DAT", "wav")           # the converter's files

A source is a path, a bytes-like object (bytes, bytearray, memoryview, a
numpy array: read in place, not copied) or a binary file object with read
and seek (read piece by piece, never whole; the container is the whole
file, from its start).

Samples are int16, shaped (frames,) for mono and (frames, 2) for stereo,
left then right. The decoder's history carries over from stream to stream
(mono streams share one, stereo streams another), so reading a stream
decodes the earlier streams that share its history and throws their samples
away; iterating over an open container and reading each stream in turn
decodes every stream once.

Errors are exceptions: OSError and its kinds (FileNotFoundError, ...) for
paths and reads, zor2wav.Error for a stream the converter refuses or a
stream that is not there.
"""
import ctypes
import operator
import os
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import BinaryIO, Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _native
from ._native import lib
from ._sources import open_source

__all__ = ["Container", "Error", "Stream", "StreamInfo", "blocks", "extract", "info", "open", "read"]

__version__: str = lib.zor2wav_version().decode()
"""The version of the library inside the package."""

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, np.ndarray, BinaryIO]
StreamKey = Union[int, str, bytes]

# Frames decoded per library call: large enough that the call's cost
# vanishes, small enough that Ctrl-C is seen between calls.
_CHUNK_FRAMES = 1 << 20
_DISCARD_FRAMES = 1 << 16


class Error(ValueError):
    """A stream the converter refuses (neither mono nor stereo), a stream
    index or name the container does not have, or streams `extract` could
    not write; `paths` lists the files `extract` did write."""

    def __init__(self, message: str, paths: Optional[List[Path]] = None) -> None:
        super().__init__(message)
        self.paths: List[Path] = paths or []


@dataclass(frozen=True)
class StreamInfo:
    """One stream's header and length, found without decoding.

    index: 0 for the container's first stream. name: the header's name as
    text (UTF-8, each invalid byte sequence as U+FFFD); name_bytes: the
    header's exact 16 bytes or fewer, up to the first NUL. channels: as
    stored (only 1 and 2 decode); samplerate: per second, as stored.
    frames: sample frames the stream decodes to (0 when it cannot be
    decoded); duration: frames / samplerate in seconds (0.0 for a rate of 0).
    payload_size: its encoded bytes. decodable: mono or stereo. file_name:
    the converter's WAV file name for it, such as "0003_HIT.wav".
    """

    index: int
    name: str
    name_bytes: bytes
    channels: int
    samplerate: int
    frames: int
    duration: float
    payload_size: int
    decodable: bool
    file_name: str


try:
    from numpy._core import multiarray as _multiarray
except ImportError:  # numpy before 2.0
    from numpy.core import multiarray as _multiarray
_set_huge_pages = getattr(_multiarray, "_set_madvise_hugepage", None)
_huge_pages_lock = threading.Lock()


def _sample_array(frames: int, channels: int) -> np.ndarray:
    """An uninitialised int16 array for decoded samples, in small pages.
    numpy asks Linux for huge pages for large arrays, and where the kernel
    compacts memory to find them the array's first writing cost more than
    its decoding; the decoder writes each page once, in order."""
    if _set_huge_pages is None:
        return np.empty((frames, channels), dtype=np.int16)
    with _huge_pages_lock:
        were_asked = _set_huge_pages(False)
        try:
            return np.empty((frames, channels), dtype=np.int16)
        finally:
            _set_huge_pages(were_asked)


def _header_of(info: StreamInfo) -> _native.StreamHeader:
    return _native.StreamHeader(info.index, info.name_bytes, info.channels, info.samplerate, info.payload_size)


def _whole_number(value: object, what: str) -> int:
    """value as an int, for ints and numpy's integers; TypeError for others."""
    if isinstance(value, bool):
        raise TypeError(f"{what}, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what}, not {type(value).__name__}") from None


def _group(channels: int) -> int:
    """Which decoder history a stream uses: 1 mono, 2 stereo, 0 none."""
    return channels if channels in (1, 2) else 0


class _Walk:
    """One reader's pass over the container, and whether its decoder history
    is the converter's: clean[g] stays true while every stream of history g
    that the walk passed was decoded to its end."""

    def __init__(self, source) -> None:
        self.source = source
        self.reader = source.open_reader()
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
        status = lib.zor2wav_next_stream(self.reader, self.header)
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
        got = lib.zor2wav_read_pcm_frames(self.reader, address, frames)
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
        frames = lib.zor2wav_stream_frame_count(self.reader)
        if frames == _native.ERROR_CHANNEL_COUNT:
            frames = 0
        elif frames < 0:
            raise self.source.read_error()
        name_bytes = header.name
        return StreamInfo(
            index=header.index,
            name=name_bytes.decode("utf-8", "replace"),
            name_bytes=name_bytes,
            channels=header.channel_count,
            samplerate=header.sample_rate,
            frames=frames,
            duration=frames / header.sample_rate if header.sample_rate else 0.0,
            payload_size=header.payload_size,
            decodable=self.group != 0,
            file_name=_native.decode_path(_native.text_out(lib.zorpy_file_name, header)),
        )


class Container:
    """An open container: iterate over it for its streams, in order, or
    index it by stream index or exact name. Use it in a with statement, or
    call close(). One thread at a time reads it; others wait."""

    def __init__(self, source: Source) -> None:
        """Opens source: a path, a bytes-like object or a binary file object."""
        self._source = open_source(source)
        self._lock = threading.RLock()
        self._infos: List[StreamInfo] = []
        self._all_found = False  # _infos holds every stream
        self._info_walk: Optional[_Walk] = None
        self._walk: Optional[_Walk] = None
        self._closed = False

    def __enter__(self) -> "Container":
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

    def __iter__(self) -> Iterator["Stream"]:
        """The streams in container order; each reads from its own start."""
        index = 0
        while True:
            info = self._info(index)
            if info is None:
                return
            yield Stream(self, info)
            index += 1

    def __getitem__(self, key: StreamKey) -> "Stream":
        """The stream of that index (negative counts from the end), or the
        first one of that exact name (str, or bytes for name_bytes)."""
        if not isinstance(key, (str, bytes)):
            index = _whole_number(key, "a stream is an index or a name")
            if index < 0:
                self._info(-1)
                index += len(self._infos)
            info = self._info(index) if index >= 0 else None
        else:
            info = next((stream.info for stream in self if key in (stream.info.name, stream.info.name_bytes)),
                        None)
        if info is None:
            self._info(-1)
            count = len(self._infos)
            raise Error(f"no stream {key!r}: the container has {count} stream{'s' * (count != 1)}")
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
        if not usable:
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
    """One stream of an open container, with its own reading position:
    info is its StreamInfo, read() and blocks() decode it."""

    def __init__(self, container: Container, info: StreamInfo) -> None:
        self._container = container
        self._position = 0
        self.info: StreamInfo = info

    def __repr__(self) -> str:
        return f"<zor2wav.Stream {self.info.index} {self.info.name!r}>"

    def read(self, frames: int = -1, *, always_2d: bool = False) -> np.ndarray:
        """Decodes up to frames sample frames from the stream's position (all
        that are left for -1): int16, shape (frames,) for mono and (frames, 2)
        for stereo, or (frames, channels) always with always_2d. Reading a
        stream first decodes the earlier ones that share its history (mono
        or stereo) and drops their samples, unless the container was just
        read up to here in order. Raises Error for a stream that is neither
        mono nor stereo, OSError when the container cannot be read."""
        frames = _whole_number(frames, "frames is a number")
        info = self.info
        if not info.decodable:
            message = _native.text_out(lib.zorpy_refusal_message, _header_of(info)).decode()
            raise Error(f"stream {info.index} ({info.name}): {message}")
        left = max(info.frames - self._position, 0)
        wanted = left if frames < 0 else min(frames, left)
        with self._container._lock:
            self._container._check_open()
            walk = self._container._walk_at(info, self._position)
            data = _sample_array(wanted, info.channels)
            done = 0
            while done < wanted:
                got = walk.read_into(data.ctypes.data + done * data.strides[0],
                                     min(wanted - done, _CHUNK_FRAMES))
                if got == 0:
                    break
                done += got
            if done < wanted:
                data = data[:done].copy()
            elif done == left and not walk.finished:
                # At the counted end the walk learns that the stream is over, so
                # that leaving it keeps the history. Counting and decoding
                # disagree only when the bytes changed in between.
                if walk.read_into(np.empty(2, dtype=np.int16).ctypes.data, 1) > 0:
                    raise Error(f"stream {info.index} ({info.name}): the container changed while it was read")
            self._position += len(data)
        return data if always_2d or info.channels != 1 else data.reshape(-1)

    def blocks(self, blocksize: int = 65536, *, always_2d: bool = False) -> Iterator[np.ndarray]:
        """The rest of the stream in arrays of blocksize sample frames, the
        last one shorter, each shaped as read() shapes them."""
        if _whole_number(blocksize, "blocksize is a number") < 1:
            raise ValueError(f"blocksize must be at least 1, not {blocksize!r}")
        return self._blocks(blocksize, always_2d)

    def _blocks(self, blocksize: int, always_2d: bool) -> Iterator[np.ndarray]:
        while True:
            block = self.read(blocksize, always_2d=always_2d)
            if len(block) == 0:
                return
            yield block


def open(source: Source) -> Container:  # noqa: A001 (the name is the package's API)
    """Opens a container for reading its streams one by one:

        with zor2wav.open("BGM_ZOR.DAT") as container:
            for stream in container:
                data = stream.read()
    """
    return Container(source)


def info(source: Source) -> List[StreamInfo]:
    """The streams of the container, in order, without decoding them."""
    with Container(source) as container:
        return [stream.info for stream in container]


def read(source: Source, stream: StreamKey = 0, *, always_2d: bool = False) -> Tuple[np.ndarray, int]:
    """Decodes one stream, by index or exact name: (data, samplerate), data
    being int16 of shape (frames,) for mono and (frames, 2) for stereo, the
    samples of the converter's WAV file. The earlier streams that share the
    stream's history (mono or stereo) are decoded too, their samples
    dropped, since the stream's first samples are predicted from theirs."""
    with Container(source) as container:
        chosen = container[stream]
        return chosen.read(always_2d=always_2d), chosen.info.samplerate


def blocks(source: Source, stream: StreamKey = 0, blocksize: int = 65536, *,
           always_2d: bool = False) -> Iterator[np.ndarray]:
    """Decodes one stream in arrays of blocksize sample frames, for streams
    too long to hold at once; the container stays open until the last
    block has been taken or the iterator is closed."""
    container = Container(source)
    try:
        chosen = container[stream]
        pieces = chosen.blocks(blocksize, always_2d=always_2d)
    except BaseException:
        container.close()
        raise
    return _closing(container, pieces)


def _closing(container: Container, pieces: Iterator[np.ndarray]) -> Iterator[np.ndarray]:
    with container:
        yield from pieces


def extract(source: Source, dest: Union[str, "os.PathLike[str]"]) -> List[Path]:
    """Writes every stream as the converter's WAV file (the same bytes, the
    same name) into the folder dest, made if missing, and gives the files'
    paths in stream order. Two streams of one file name are both kept, the
    later one as name_1.wav; characters the system forbids in file names
    become '_'. Streams the converter refuses are left out, and an Error
    that names them is raised after the others are written (its paths
    attribute lists those); a read error raises OSError at once."""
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
