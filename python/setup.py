"""Builds the package's native library from the project's C++ sources.

The library (the reader, decoder and encoder behind include/zor2wav.h, the
converter's rules and WAV writer, the bindings' glue of src/bindings/ and
extraction.cpp) is a plain shared library that the package loads with
ctypes: one wheel per platform serves every CPython from 3.9 on. In the
repository the sources are those of the tree around this folder; a source
distribution carries a copy in native/. Which sources, and the flags that
keep the arithmetic exact, come from src/build_lists.txt, which CMake reads
too.
"""
import gzip
import os
import re
import shutil
import struct
import sys
import sysconfig
import tarfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1 takes it from the wheel package
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
BUNDLED = HERE / "native"
ROOT = BUNDLED if (BUNDLED / "include" / "zor2wav.h").is_file() else HERE.parent

WINDOWS = sys.platform == "win32"
# The lists of src/build_lists.txt that make the library, and this folder's own source.
LISTS = ["core", "rules", "writer", "bindings"]
OWN_SOURCES = ["extraction.cpp"]
# What a source distribution copies into native/.
BUNDLED_FOLDERS = ["include", "src"]
LIBRARY_NAME = "libzor2wav"
# A wheel for another platform (scripts/release): the library built for it
# by the project's cross toolchains (python/CMakeLists.txt), packed rather
# than compiled here, and that platform's tag.
PREBUILT_LIBRARY = os.environ.get("ZOR2WAV_PREBUILT_LIBRARY")
WHEEL_PLATFORM = os.environ.get("ZOR2WAV_WHEEL_PLATFORM")


def project_version():
    """The version, from the one place that states it: the C API's header."""
    header = (ROOT / "include" / "zor2wav.h").read_text(encoding="utf-8")
    parts = [re.search(rf"#define ZOR2WAV_VERSION_{part} (\d+)", header).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def is_32_bit_x86():
    return struct.calcsize("P") == 4 and re.search(r"(i[3-6]86|x86|win32)$", sysconfig.get_platform())


def build_list(name):
    """The items of list `name` in src/build_lists.txt ("list: item" or
    "list/condition: item" lines) whose condition holds here."""
    conditions = {"posix": not WINDOWS, "windows": WINDOWS, "x86_32": bool(is_32_bit_x86())}
    items = []
    for line in (ROOT / "src" / "build_lists.txt").read_text(encoding="utf-8").splitlines():
        match = re.fullmatch(r"([a-z_0-9]+)(?:/([a-z_0-9]+))?: *(.*\S) *", line)
        if match is None:
            if line.strip() and not line.startswith("#"):
                raise ValueError(f"src/build_lists.txt: cannot read {line!r}")
            continue
        name_here, condition, item = match.groups()
        if condition is not None and condition not in conditions:
            raise ValueError(f"src/build_lists.txt: no condition {condition!r}")
        if name_here == name and (condition is None or conditions[condition]):
            items.append(item)
    return items


class build_native_library(build_ext):
    """Compiles the library with the project's exact floating-point rules
    (src/build_lists.txt's exact_float: no fused multiply-add, no fast-math,
    SSE2 rather than x87 on 32-bit x86), as every other build does."""

    def build_extension(self, ext):
        if PREBUILT_LIBRARY:
            self.mkpath(os.path.dirname(self.get_ext_fullpath(ext.name)))
            self.copy_file(PREBUILT_LIBRARY, self.get_ext_fullpath(ext.name))
            return
        # Given here rather than to setup(), which takes no path outside this folder.
        sources = [source for name in LISTS for source in build_list(name)]
        ext.sources = [os.path.relpath(ROOT / source, HERE) for source in sources] + OWN_SOURCES
        ext.include_dirs = [str(ROOT / "include"), str(ROOT / "src")]
        if self.compiler.compiler_type == "msvc":
            ext.extra_compile_args = ["/std:c++20", "/O2", "/EHsc"] + build_list("exact_float_msvc")
        else:
            ext.extra_compile_args = ["-std=c++20", "-O3", "-g0", "-fvisibility=hidden",
                                      "-fvisibility-inlines-hidden"] + build_list("exact_float")
            if struct.calcsize("P") == 4 and not WINDOWS:
                ext.define_macros.append(("_FILE_OFFSET_BITS", "64"))
            if sys.platform.startswith("linux"):
                # The C++ runtime inside, hidden: the library needs only the C library.
                ext.extra_link_args = ["-static-libstdc++", "-static-libgcc", "-Wl,--exclude-libs,ALL", "-s"]
        super().build_extension(ext)

    def get_ext_filename(self, fullname):
        if PREBUILT_LIBRARY:  # named for its platform: .so, .dll or .dylib
            return str(Path(*fullname.split(".")).with_suffix(Path(PREBUILT_LIBRARY).suffix))
        suffix = ".dll" if WINDOWS else ".dylib" if sys.platform == "darwin" else ".so"
        return str(Path(*fullname.split("."))) + suffix

    def get_export_symbols(self, ext):
        return []  # a library for ctypes, not a module: no PyInit_ function


class platform_wheel(bdist_wheel):
    """A wheel for one platform and any Python 3: the library is no module."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return ("py3", "none", WHEEL_PLATFORM or super().get_tag()[2])


class sdist_with_sources(sdist):
    """Copies the library's sources into the source distribution, and with
    SOURCE_DATE_EPOCH set makes the same archive of the same files."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        for folder in BUNDLED_FOLDERS:
            target = Path(base_dir) / "native" / folder
            if not target.exists():
                shutil.copytree(ROOT / folder, target)

    def make_archive(self, base_name, format, root_dir=None, base_dir=None, owner=None, group=None):
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        if format != "gztar" or epoch is None or root_dir is not None:
            return super().make_archive(base_name, format, root_dir, base_dir, owner, group)
        epoch = int(epoch)
        paths = sorted([Path(base_dir)] + list(Path(base_dir).rglob("*")))
        archive = base_name + ".tar.gz"
        with open(archive, "wb") as file, gzip.GzipFile("", "wb", 9, file, mtime=epoch) as compressed, \
                tarfile.open(fileobj=compressed, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for path in paths:
                entry = tar.gettarinfo(str(path), path.as_posix())
                entry.mtime = min(int(entry.mtime), epoch)
                entry.uid = entry.gid = 0
                entry.uname = entry.gname = "root"
                entry.mode = 0o755 if path.is_dir() or entry.mode & 0o100 else 0o644
                if path.is_file():
                    with open(path, "rb") as content:
                        tar.addfile(entry, content)
                else:
                    tar.addfile(entry)
        return archive


setup(
    version=project_version(),
    package_dir={"": "src"},
    packages=["zor2wav"],
    package_data={"zor2wav": ["py.typed"]},
    ext_modules=[Extension(
        f"zor2wav.{LIBRARY_NAME}",
        sources=OWN_SOURCES,
        define_macros=[("ZOR2WAV_BUILDING_LIBRARY", None)],
        language="c++",
    )],
    cmdclass={"build_ext": build_native_library, "bdist_wheel": platform_wheel, "sdist": sdist_with_sources},
)
