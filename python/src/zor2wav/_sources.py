"""Where a container's bytes come from: a path, a bytes-like object or a
binary file object. Each source opens as many readers as asked, one for
each pass over the container."""
from __future__ import annotations

import ctypes
import errno
import io
import os
import stat
import sys
import threading
import weakref
from typing import Any, Callable, List, Optional

import numpy as np

from ._mapped_files import FileIdentity, mapped_file_identity, path_identity
from ._native import IO, READ_AT, ERROR_READ, error_text, lib


def open_source(source: object) -> Source:
    """The source for a path, a bytes-like object or a file object. A file
    object that cannot seek (a pipe, sys.stdin.buffer) is read whole."""
    if isinstance(source, (str, os.PathLike)):
        return _PathSource(source)
    try:
        view = memoryview(source)  # type: ignore[arg-type]
    except TypeError:
        if hasattr(source, "read") and not isinstance(source, io.TextIOBase):
            if hasattr(source, "seek") and _seekable(source):
                return _FileObjectSource(source)
            return _BufferSource(memoryview(_read_whole(source)), None)
        raise TypeError(f"a container is a path, a bytes-like object or a binary file object, "
                        f"not {type(source).__name__}") from None
    return _BufferSource(view, source)


def _seekable(file: Any) -> bool:
    seekable = getattr(file, "seekable", None)
    return bool(seekable()) if callable(seekable) else True


def _read_whole(file: Any) -> bytes:
    """What is left in a file object that cannot seek, up to its end."""
    pieces: List[bytes] = []
    while True:
        piece = file.read(1 << 20)
        if piece is None:
            raise OSError(errno.EAGAIN, "the file object has no data ready (it cannot seek, so it is read "
                                        "whole; give the container as io.BytesIO or bytes instead)")
        if not piece:
            return b"".join(pieces)
        pieces.append(bytes(piece))


class Source:
    def open_reader(self) -> int:
        """A new reader at the container's start (an address); raises OSError."""
        raise NotImplementedError

    def identity(self) -> Optional[FileIdentity]:
        """(device, inode) of the file the container's bytes live in, or None
        when they live in no file."""
        return None

    def read_error(self) -> BaseException:
        """The exception for a read error that the library reported."""
        return OSError(errno.EIO, error_text(ERROR_READ))

    def content(self) -> memoryview:
        """The container's bytes, whole, read now; valid until close()."""
        raise NotImplementedError

    def close(self) -> None:
        pass


class _PathSource(Source):
    def __init__(self, path: str | os.PathLike[str] | os.PathLike[bytes]) -> None:
        name = os.fspath(path)
        self.path: str = os.fsdecode(name) if isinstance(name, bytes) else name
        # Fails now, with the usual exception, rather than at the first read.
        lib.zor2wav_close(self.open_reader())

    def open_reader(self) -> int:
        reader: Optional[int]
        if sys.platform == "win32":
            reader = lib.zor2wav_open_file_w(self.path)
        else:
            reader = lib.zor2wav_open_file(os.fsencode(self.path))
        if not reader:
            code = ctypes.get_errno()
            if code == 0:
                raise OSError(f"can't open file: {self.path!r}")
            raise OSError(code, os.strerror(code), self.path)
        return reader

    def identity(self) -> Optional[FileIdentity]:
        return path_identity(self.path)

    def read_error(self) -> BaseException:
        return OSError(errno.EIO, error_text(ERROR_READ), self.path)

    def content(self) -> memoryview:
        with open(self.path, "rb") as file:
            return memoryview(file.read())


class _BufferSource(Source):
    """Reads the object's memory in place. The view keeps the object from
    being resized while readers use it."""

    def __init__(self, view: memoryview, owner: object) -> None:
        self.view = view.cast("B") if view.format != "B" or view.ndim != 1 else view
        self.owner = owner
        self.size = self.view.nbytes
        self.address: Optional[int] = np.frombuffer(self.view, dtype=np.uint8).ctypes.data if self.size else None

    def open_reader(self) -> int:
        reader: Optional[int] = lib.zor2wav_open_memory(self.address, self.size)
        if not reader:
            raise MemoryError("no memory for a container reader")
        return reader

    def identity(self) -> Optional[FileIdentity]:
        # Memory mapped from a file (a numpy memmap, an mmap) is that file.
        return mapped_file_identity(self.owner, self.address) if self.address is not None else None

    def content(self) -> memoryview:
        return self.view

    def close(self) -> None:
        self.view.release()


# One lock for each file object read by seek and read, whichever containers
# share it: a read is a seek and a read, which no other thread may split.
_file_locks: weakref.WeakKeyDictionary[Any, threading.Lock] = weakref.WeakKeyDictionary()
_file_locks_lock = threading.Lock()
_unreferenceable_files_lock = threading.Lock()  # for file objects that a weak reference cannot name


def _lock_of(file: Any) -> threading.Lock:
    with _file_locks_lock:
        try:
            lock = _file_locks.get(file)
            if lock is None:
                lock = _file_locks[file] = threading.Lock()
            return lock
        except TypeError:
            return _unreferenceable_files_lock


def _descriptor_of_plain_file(file: Any) -> Optional[int]:
    """The descriptor of a file object that reads a regular file as it is
    (open(path, "rb"), with or without buffering), for positioned reads that
    share no position; None for any other object (one that decodes or
    decompresses what it reads, a pipe, a socket, ...)."""
    raw = file.raw if isinstance(file, (io.BufferedReader, io.BufferedRandom)) else file
    if type(raw) is not io.FileIO:
        return None
    try:
        descriptor = raw.fileno()
        if not stat.S_ISREG(os.fstat(descriptor).st_mode) or not hasattr(os, "pread"):
            return None
        file.flush()  # what the object wrote and holds, into the file
    except (OSError, ValueError):
        return None
    return descriptor


class _FileObjectSource(Source):
    """Reads through the library's io callbacks, piece by piece, never the
    whole file: a positioned read of the file's descriptor for a plain file,
    else a seek and a read of the object under the object's lock, so that
    containers on several threads can share one file object. The container
    is the whole file, from its offset 0, wherever its position was."""

    def __init__(self, file: Any) -> None:
        self.file = file
        self.failure: Optional[BaseException] = None  # met by a callback, raised after the library returns
        self.descriptor = _descriptor_of_plain_file(file)
        self.lock = _lock_of(file)
        if self.descriptor is not None:
            self.length = os.fstat(self.descriptor).st_size
            self.read_piece: Callable[[int, int, int], int] = self._read_descriptor
        else:
            with self.lock:
                file.seek(0, os.SEEK_END)
                self.length = file.tell()  # some file objects' seek returns nothing
            self.read_piece = self._read_object
        self.readinto = getattr(file, "readinto", None)
        self.callback = READ_AT(self._read_at)
        self.io = IO(self.callback, self.length, None)

    def open_reader(self) -> int:
        reader: Optional[int] = lib.zor2wav_open_io(ctypes.byref(self.io))
        if not reader:
            raise MemoryError("no memory for a container reader")
        return reader

    def identity(self) -> Optional[FileIdentity]:
        try:
            status = os.fstat(self.file.fileno())
        except (AttributeError, OSError, ValueError):
            return None
        return status.st_dev, status.st_ino

    def read_error(self) -> BaseException:
        failure, self.failure = self.failure, None
        if failure is None or isinstance(failure, OSError):
            return failure or super().read_error()
        if isinstance(failure, Exception):
            error = OSError(errno.EIO, f"reading the container failed: {failure}")
            error.__cause__ = failure
            return error
        return failure  # KeyboardInterrupt and the like go on as they are

    def content(self) -> memoryview:
        buffer = ctypes.create_string_buffer(self.length)
        count = self.read_piece(0, ctypes.addressof(buffer), self.length)
        return memoryview(buffer).cast("B")[:count]

    def _read_at(self, _user: object, offset: int, buffer: int, size: int) -> int:
        # Runs inside a library call: an exception must not leave it.
        try:
            return self.read_piece(offset, buffer, size)
        except BaseException as failure:  # noqa: B036 (re-raised by read_error)
            self.failure = failure
            return -1

    def _read_descriptor(self, offset: int, buffer: int, size: int) -> int:
        assert self.descriptor is not None
        target = memoryview((ctypes.c_char * size).from_address(buffer)).cast("B")
        done = 0
        while done < size:
            if hasattr(os, "preadv"):
                count = os.preadv(self.descriptor, [target[done:]], offset + done)
            else:
                data = os.pread(self.descriptor, size - done, offset + done)
                count = len(data)
                target[done:done + count] = data
            if count == 0:
                break
            done += count
        return done

    def _read_object(self, offset: int, buffer: int, size: int) -> int:
        with self.lock:
            self.file.seek(offset)
            target = (ctypes.c_char * size).from_address(buffer)
            done = 0
            while done < size:
                if self.readinto is not None:
                    count = self.readinto(memoryview(target)[done:])
                else:
                    data = self.file.read(size - done)
                    count = None if data is None else len(data)
                    if count:
                        ctypes.memmove(buffer + done, bytes(memoryview(data).cast("B")[: size - done]),
                                       min(count, size - done))
                if count is None:
                    raise OSError(errno.EAGAIN, "the file object has no data ready")
                if not 0 <= count <= size - done:
                    raise OSError(errno.EIO, f"the file object read {count} bytes of {size - done}")
                if count == 0:
                    break
                done += count
            return done
