"""Which file a piece of memory is mapped from (a numpy memmap, an mmap),
so that extract never writes over the file it is reading: cutting a mapped
file short kills the reader with SIGBUS."""
from __future__ import annotations

import ctypes
import os
import sys
from typing import Optional, Tuple

FileIdentity = Tuple[int, int]  # (st_dev, st_ino), as identity_of in the library gives it


def path_identity(path: str) -> Optional[FileIdentity]:
    """The identity of the file path names, or None when there is none."""
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        return None
    return status.st_dev, status.st_ino


def mapped_file_identity(owner: object, address: int) -> Optional[FileIdentity]:
    """The identity of the file mapped at address, which lies in owner's
    memory, or None when the memory is no file's (or the system does not
    say). The system is asked; where it does not say, a numpy memmap names
    its file. (Windows refuses to cut or replace a file while it is mapped.)"""
    identity: Optional[FileIdentity] = None
    if sys.platform.startswith("linux"):
        identity = _linux_mapping(address)
    elif sys.platform == "darwin":
        identity = _macos_mapping(address)
    if identity is None:
        filename = _memmap_filename(owner)
        identity = path_identity(filename) if filename is not None else None
    return identity


def _memmap_filename(owner: object) -> Optional[str]:
    """The file of a numpy memmap, or of the memmap a view was made from."""
    seen = 0
    while owner is not None and seen < 64:
        filename = getattr(owner, "filename", None)
        if isinstance(filename, str) and type(owner).__name__ == "memmap":
            return filename
        below = getattr(owner, "base", None)
        owner = below if below is not None else getattr(owner, "obj", None)
        seen += 1
    return None


def _linux_mapping(address: int) -> Optional[FileIdentity]:
    # Lines of "start-end perms offset major:minor inode path".
    try:
        with open("/proc/self/maps", "rb") as maps:
            lines = maps.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split(maxsplit=5)
        if len(fields) < 5:
            continue
        start, end = (int(value, 16) for value in fields[0].split(b"-"))
        if not start <= address < end:
            continue
        inode = int(fields[4])
        if inode == 0:
            return None  # anonymous memory
        major, minor = (int(value, 16) for value in fields[3].split(b":"))
        # The path's own identity where it is still this file: on some file
        # systems (btrfs, overlays) the device here is not the one stat gives.
        path = os.fsdecode(fields[5].strip()) if len(fields) == 6 else ""
        identity = path_identity(path) if path.startswith("/") else None
        if identity is not None and identity[1] == inode:
            return identity
        return os.makedev(major, minor), inode
    return None


def _macos_mapping(address: int) -> Optional[FileIdentity]:
    try:
        libproc = ctypes.CDLL("/usr/lib/libproc.dylib")
        region_filename = libproc.proc_regionfilename
        region_filename.argtypes = [ctypes.c_int, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_uint32]
        region_filename.restype = ctypes.c_int
        buffer = ctypes.create_string_buffer(4096)
        length = region_filename(os.getpid(), address, buffer, len(buffer))
    except (OSError, AttributeError):
        return None
    return path_identity(os.fsdecode(buffer.raw[:length])) if length > 0 else None
