"""extract against the converter's files."""
import io
import subprocess
import sys

import pytest

import zor2wav
from conftest import convert, edge_container


def test_extract_writes_the_converters_files(converter, test_containers, tmp_path):
    for name, container in test_containers.items():
        expected = convert(converter, container, tmp_path / "converter" / name)
        refused = [info for info in zor2wav.info(container) if not info.decodable]
        dest = tmp_path / "extract" / name / "made" / "here"
        try:
            paths = zor2wav.extract(container, dest)
            assert not refused
        except zor2wav.Error as error:
            assert str(error) == "; ".join(f"stream {info.index}: error : unsupported channel count. "
                                           f"({info.channels})" for info in refused)
            paths = error.paths
        assert all(path.parent == dest for path in paths)
        files = {path.name: path.read_bytes() for path in dest.iterdir()}
        assert sorted(files) == sorted(path.name for path in paths)
        assert {file: files[file] for file in expected} == expected, name


def test_extract_keeps_every_stream_and_names_the_refused(converter, tmp_path):
    container = tmp_path / "edge_ZOR.DAT"
    container.write_bytes(edge_container())
    expected = convert(converter, container, tmp_path / "converter")
    for source in (container, container.read_bytes(), io.BytesIO(container.read_bytes())):
        dest = tmp_path / type(source).__name__
        with pytest.raises(zor2wav.Error, match=r"^stream 2: error : unsupported channel count\. \(3\)$") as raised:
            zor2wav.extract(source, dest)
        names = [path.name for path in raised.value.paths]
        # Two streams, one file name: the converter refuses the later one, extract numbers it.
        assert names == ["0000_ONE.wav", "0001_TWO\udcff\udcfeNAME.wav", "0003_EMPTY.wav", "0004_ONE.wav",
                         "0005_SIXTEEN_CHARS_XY.wav", "x.wav", "x_1.wav"]
        files = {path.name: path.read_bytes() for path in dest.iterdir()}
        assert sorted(files) == sorted(names)
        assert {name: files[name] for name in expected} == expected
        # x_1.wav holds the stream b/x as read() gives it.
        samples, _ = zor2wav.read(source if not isinstance(source, io.BytesIO) else source.getvalue(), "b/x")
        assert files["x_1.wav"][44:] == samples.astype("<i2").tobytes()


def test_extract_never_replaces_the_container_nor_its_own_files(tmp_path):
    # The container lies in the destination under the name of its first stream's file.
    container = tmp_path / "0000_ONE.wav"
    container.write_bytes(edge_container())
    original = container.read_bytes()
    with pytest.raises(zor2wav.Error) as raised:
        zor2wav.extract(container, tmp_path)
    assert container.read_bytes() == original
    assert [path.name for path in raised.value.paths][:2] == ["0000_ONE_1.wav", "0001_TWO\udcff\udcfeNAME.wav"]
    # A second run replaces the files of the first, as the converter does.
    with pytest.raises(zor2wav.Error) as again:
        zor2wav.extract(container, tmp_path)
    assert again.value.paths == raised.value.paths


SOURCE_IN_FILE = """
import mmap, sys
import numpy as np
import zor2wav
path, dest, kind = sys.argv[1:]
with open(path, "rb") as file:
    if kind == "memmap known by its name only":  # as where the system does not say what is mapped
        zor2wav._mapped_files._linux_mapping = lambda address: None
    source = {
        "memmap": lambda: np.memmap(path, mode="r"),
        "memmap known by its name only": lambda: np.memmap(path, mode="r"),
        "array of a memmap": lambda: np.asarray(np.memmap(path, mode="r")),
        "mmap": lambda: mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ),
        "memoryview of an mmap": lambda: memoryview(mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)),
        "file object": lambda: file,
    }[kind]()
    try:
        paths = zor2wav.extract(source, dest)
    except zor2wav.Error as error:
        paths = error.paths
print(paths[0].name)
"""


@pytest.mark.parametrize("kind", ["memmap", "memmap known by its name only", "array of a memmap", "mmap",
                                  "memoryview of an mmap", "file object"])
def test_a_source_whose_bytes_live_in_a_file_is_never_written_over(tmp_path, kind):
    # The container lies in the destination under its first stream's file
    # name. Writing that file would cut short the memory being read (SIGBUS):
    # a process of its own shows a crash as a failure.
    container = tmp_path / "0000_ONE.wav"
    container.write_bytes(edge_container())
    run = subprocess.run([sys.executable, "-c", SOURCE_IN_FILE, str(container), str(tmp_path), kind],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert container.read_bytes() == edge_container()
    assert run.stdout.split() == ["0000_ONE_1.wav"]
    assert (tmp_path / "0000_ONE_1.wav").read_bytes()[44:] == zor2wav.read(edge_container())[0].astype("<i2").tobytes()


@pytest.mark.skipif(sys.platform == "win32", reason="links made by this POSIX test")
@pytest.mark.parametrize("dangling", [False, True])
def test_a_link_planted_at_an_output_name_is_replaced_never_followed(demo, tmp_path, dangling):
    dest = tmp_path / "out"
    dest.mkdir()
    notes = tmp_path / "home" / "notes.txt"
    notes.parent.mkdir()
    if not dangling:
        notes.write_bytes(b"notes")
    first = zor2wav.info(demo)[0].file_name
    (dest / first).symlink_to(notes)
    paths = zor2wav.extract(demo, dest)
    assert not (dest / first).is_symlink()
    assert (dest / first).read_bytes()[44:] == zor2wav.read(demo, 0)[0].astype("<i2").tobytes()
    assert notes.exists() != dangling and (dangling or notes.read_bytes() == b"notes")
    assert sorted(path.name for path in dest.iterdir()) == sorted(path.name for path in paths)
