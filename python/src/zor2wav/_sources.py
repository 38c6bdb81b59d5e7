"""Where a container's bytes come from: a path, a bytes-like object or a
binary file object. Each source opens as many readers as asked, one for
each pass over the container."""
import ctypes
import errno
import io
import os
import sys

import numpy as np

from ._native import IO, READ_AT, error_text, lib, ERROR_READ


def open_source(source):
    """The source for a path, a bytes-like object or a file object."""
    if isinstance(source, (str, os.PathLike)):
        return _PathSource(source)
    try:
        view = memoryview(source)
    except TypeError:
        if hasattr(source, "read") and hasattr(source, "seek") and not isinstance(source, io.TextIOBase):
            return _FileObjectSource(source)
        raise TypeError(f"a container is a path, a bytes-like object or a binary file object, "
                        f"not {type(source).__name__}") from None
    return _BufferSource(view)


class _Source:
    def open_reader(self):
        """A new reader at the container's start (an address); raises OSError."""
        raise NotImplementedError

    def identity(self):
        """(device, inode) of the container's file, or None when it is none."""
        return None

    def read_error(self):
        """The exception for a read error that the library reported."""
        return OSError(errno.EIO, error_text(ERROR_READ))

    def close(self):
        pass


class _PathSource(_Source):
    def __init__(self, path):
        self.path = os.fspath(path)
        if isinstance(self.path, bytes):
            self.path = os.fsdecode(self.path)
        # Fails now, with the usual exception, rather than at the first read.
        lib.zor2wav_close(self.open_reader())

    def open_reader(self):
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

    def identity(self):
        status = os.stat(self.path)
        return status.st_dev, status.st_ino

    def read_error(self):
        return OSError(errno.EIO, error_text(ERROR_READ), self.path)


class _BufferSource(_Source):
    """Reads the object's memory in place. The view keeps the object from
    being resized while readers use it."""

    def __init__(self, view):
        self.view = view.cast("B") if view.format != "B" or view.ndim != 1 else view
        self.size = self.view.nbytes
        self.address = np.frombuffer(self.view, dtype=np.uint8).ctypes.data if self.size else None

    def open_reader(self):
        reader = lib.zor2wav_open_memory(self.address, self.size)
        if not reader:
            raise MemoryError("no memory for a container reader")
        return reader

    def close(self):
        self.view.release()


class _FileObjectSource(_Source):
    """Reads through the library's io callbacks: seek and readinto (or read)
    for each piece the reader asks for, never the whole file. The container
    is the whole file, from its offset 0, wherever its position was."""

    def __init__(self, file):
        self.file = file
        file.seek(0, os.SEEK_END)
        self.length = file.tell()  # some file objects' seek returns nothing
        self.failure = None  # the exception a callback met, raised after the library returns
        self.callback = READ_AT(self._read_at)
        self.io = IO(self.callback, self.length, None)
        self.readinto = getattr(file, "readinto", None)

    def open_reader(self):
        reader = lib.zor2wav_open_io(ctypes.byref(self.io))
        if not reader:
            raise MemoryError("no memory for a container reader")
        return reader

    def identity(self):
        try:
            status = os.fstat(self.file.fileno())
        except (AttributeError, OSError, ValueError):
            return None
        return status.st_dev, status.st_ino

    def read_error(self):
        failure, self.failure = self.failure, None
        if failure is None or isinstance(failure, OSError):
            return failure or super().read_error()
        if isinstance(failure, Exception):
            error = OSError(errno.EIO, f"reading the container failed: {failure}")
            error.__cause__ = failure
            return error
        return failure  # KeyboardInterrupt and the like go on as they are

    def _read_at(self, _user, offset, buffer, size):
        # Runs inside a library call: an exception must not leave it.
        try:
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
        except BaseException as failure:  # noqa: B036 (re-raised by read_error)
            self.failure = failure
            return -1
