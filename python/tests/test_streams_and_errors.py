"""Stream information, choosing streams, and every way reading can fail."""
import errno
import io
import os
import pydoc
import re
import threading
from pathlib import Path

import numpy as np
import pytest

import zor2wav
from conftest import edge_container, stream


def test_info_describes_each_stream_without_decoding():
    infos = zor2wav.info(edge_container())
    assert [(i.index, i.name_bytes, i.channels, i.samplerate, i.decodable) for i in infos] == [
        (0, b"ONE", 1, 22050, True),
        (1, b"TWO\xff\xfeNAME", 2, 44100, True),
        (2, b"THREE", 3, 8000, False),
        (3, b"EMPTY", 1, 11025, True),
        (4, b"ONE", 1, 22050, True),
        (5, b"SIXTEEN_CHARS_XY", 2, 32000, True),
        (6, b"a/x", 1, 8000, True),
        (7, b"b/x", 1, 8000, True),
    ]
    assert infos[1].name == "TWO\ufffd\ufffdNAME"
    assert [i.file_name for i in infos] == ["0000_ONE.wav", "0001_TWO\udcff\udcfeNAME.wav", "0002_THREE.wav",
                                            "0003_EMPTY.wav", "0004_ONE.wav", "0005_SIXTEEN_CHARS_XY.wav",
                                            "x.wav", "x.wav"]
    assert os.fsencode(infos[1].file_name) == b"0001_TWO\xff\xfeNAME.wav"
    assert [i.payload_size for i in infos] == [4096, 8192, 6144, 0, 2048, 4096, 2048, 2048]
    # Random frames hold no end marker: every frame of a block decodes.
    assert [i.frames for i in infos] == [7168, 7168, None, 0, 3584, 3584, 3584, 3584]  # None: refused
    assert infos[0].duration == 7168 / 22050 and infos[2].duration == 0.0
    with pytest.raises(Exception):
        infos[0].frames = 1  # frozen


def test_streams_are_chosen_by_index_or_exact_name():
    container = edge_container()
    infos = zor2wav.info(container)
    chosen = [
        (0, 0), (-1, 7), (-8, 0), (4, 4), (np.int64(5), 5),
        ("ONE", 0),  # the first of that name
        (b"TWO\xff\xfeNAME", 1), ("TWO\ufffd\ufffdNAME", 1), ("SIXTEEN_CHARS_XY", 5), ("b/x", 7),
    ]
    with zor2wav.open(container) as opened:
        for key, index in chosen:
            assert opened[key].info == infos[index], key
            np.testing.assert_array_equal(zor2wav.read(container, key)[0], zor2wav.read(container, index)[0])
        assert len(opened) == 8
        # Both habits catch a stream that is not there: zor2wav.Error, and
        # IndexError by index or KeyError by name.
        for missing, kind in ((8, IndexError), (100, IndexError), (-9, IndexError), (np.int8(8), IndexError),
                              ("one", KeyError), ("x", KeyError), (b"ONE\x00", KeyError), ("", KeyError)):
            for error in (zor2wav.Error, kind):
                with pytest.raises(error, match="^no stream .*: the container has 8 streams$"):
                    opened[missing]
        for wrong in (True, 1.0, None):
            with pytest.raises(TypeError):
                opened[wrong]
            with pytest.raises(TypeError):
                opened[0].read(wrong)
    with pytest.raises(IndexError, match="the container has 8 streams"):
        zor2wav.read(container, 8)
    with pytest.raises(KeyError):
        next(zor2wav.blocks(container, "NINE"))
    assert len(zor2wav.open(b"")) == 0


def test_a_stream_the_converter_refuses_raises_its_message():
    container = edge_container()
    with pytest.raises(zor2wav.Error, match=re.escape("stream 2 (THREE): error : unsupported channel count. (3)")):
        zor2wav.read(container, "THREE")
    with pytest.raises(ValueError):  # zor2wav.Error is one
        next(zor2wav.blocks(container, 2))
    with zor2wav.open(container) as opened:
        with pytest.raises(zor2wav.Error):
            opened[2].read()
        assert len(opened[3].read()) == 0  # the others still read


@pytest.mark.parametrize("make_path, error", [
    (lambda tmp: tmp / "missing_ZOR.DAT", FileNotFoundError),
    (lambda tmp: tmp, IsADirectoryError),
    (lambda tmp: tmp / "missing" / "x_ZOR.DAT", FileNotFoundError),
])
def test_paths_that_cannot_be_read_raise_the_usual_errors(tmp_path, make_path, error):
    path = make_path(tmp_path)
    for call in (zor2wav.info, zor2wav.read, zor2wav.open, lambda p: zor2wav.blocks(p),
                 lambda p: zor2wav.extract(p, tmp_path / "out")):
        with pytest.raises(error) as raised:
            call(path)
        assert raised.value.filename == str(path)


@pytest.mark.skipif(os.name != "posix" or os.geteuid() == 0, reason="root reads every file")
def test_an_unreadable_path_raises_permission_error(tmp_path):
    path = tmp_path / "locked_ZOR.DAT"
    path.write_bytes(edge_container())
    path.chmod(0)
    with pytest.raises(PermissionError):
        zor2wav.info(path)


def test_sources_that_are_none_raise_type_error():
    for source in (None, 42, io.StringIO("ZORF"), [b"ZORF"]):
        with pytest.raises(TypeError):
            zor2wav.info(source)


class FailingFile(io.BytesIO):
    """A file object whose reads fail from a given offset on."""

    def __init__(self, data, fail_at, failure):
        super().__init__(data)
        self.fail_at = fail_at
        self.failure = failure

    def readinto(self, buffer):
        if self.tell() + len(buffer) > self.fail_at:
            raise self.failure
        return super().readinto(buffer)


@pytest.mark.parametrize("failure, error", [
    (OSError(errno.EIO, "worn disc"), OSError),
    (ValueError("I/O operation on closed file"), OSError),
])
def test_read_errors_of_a_file_object_raise_os_error(tmp_path, failure, error):
    data = edge_container()
    # In the first stream's payload, in the second header, in the fifth stream's payload.
    for fail_at in (2048 + 1000, 2048 + 4096 + 100, 30000):
        for call in (lambda f: zor2wav.read(f, 5), zor2wav.info, lambda f: zor2wav.extract(f, tmp_path)):
            with pytest.raises(error) as raised:
                call(FailingFile(data, fail_at, failure))
            assert raised.value is failure or raised.value.__cause__ is failure
    with pytest.raises(error):
        zor2wav.read(FailingFile(data, 2048 + 1000, failure), 0)


def test_a_file_object_that_gives_short_pieces_or_is_cut_reads_what_it_holds():
    data = edge_container()

    class Trickling(io.BytesIO):
        largest_asked = 0

        def readinto(self, buffer):
            self.largest_asked = max(self.largest_asked, len(buffer))
            return super().readinto(memoryview(buffer)[:100])

    class ReadAndSeekOnly:  # no readinto, and a seek that returns nothing
        def __init__(self, data):
            self.file = io.BytesIO(data)

        def read(self, size=-1):
            return self.file.read(min(size, 100))

        def seek(self, offset, whence=io.SEEK_SET):
            self.file.seek(offset, whence)

        def tell(self):
            return self.file.tell()

    trickling = Trickling(data)
    for source in (trickling, ReadAndSeekOnly(data)):
        np.testing.assert_array_equal(zor2wav.read(source, 5)[0], zor2wav.read(data, 5)[0])
    assert 0 < trickling.largest_asked <= 16384  # piece by piece, never whole
    cut = data[: 2048 + 1000]  # the first stream ends inside its first block
    infos = zor2wav.info(cut)
    assert len(infos) == 1 and infos[0].frames == 1000 // 16 * 28
    assert len(zor2wav.read(io.BytesIO(cut))[0]) == infos[0].frames


def test_hostile_inputs_give_a_result_or_an_error(tmp_path):
    seeds = os.environ.get("ZOR2WAV_FUZZ_SEEDS")
    if not seeds:
        pytest.skip("ZOR2WAV_FUZZ_SEEDS is not set (scripts/python-test sets it)")
    inputs = sorted(Path(seeds).iterdir())
    assert len(inputs) > 10
    outcomes = {"streams read": 0, "refused": 0, "read errors": 0}
    for path in inputs:
        data = path.read_bytes()
        for source in (path, data, io.BytesIO(data)):
            try:
                infos = zor2wav.info(source)
                with zor2wav.open(source) as opened:
                    for info in infos:
                        try:
                            samples = opened[info.index].read()
                        except zor2wav.Error:
                            outcomes["refused"] += 1
                            continue
                        assert len(samples) == info.frames
                        assert len(samples) * 2 * info.channels <= len(data) * 3.5
                        outcomes["streams read"] += 1
            except OSError:
                outcomes["read errors"] += 1
    assert outcomes["streams read"] > 0


def test_readers_on_several_threads_share_nothing(demo):
    expected = [zor2wav.read(demo, index)[0] for index in range(4)]
    results = {}

    def work(index):
        with zor2wav.open(demo) as opened:
            results[index] = [opened[i].read() for i in reversed(range(4))][::-1]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for samples in results.values():
        for got, want in zip(samples, expected):
            np.testing.assert_array_equal(got, want)


def test_a_closed_container_refuses_to_read():
    data = bytearray(edge_container())
    with zor2wav.open(data) as opened:
        first = opened[0]
        with pytest.raises(BufferError):  # read where it lies: held while open
            data.extend(b"more")
    with pytest.raises(ValueError, match="closed"):
        first.read()
    with pytest.raises(ValueError, match="closed"):
        list(opened)
    data.extend(b"more")


def test_version_and_documentation():
    header = (Path(__file__).resolve().parents[2] / "include" / "zor2wav.h")
    if header.exists():
        version = ".".join(re.search(rf"ZOR2WAV_VERSION_{part} (\d+)", header.read_text()).group(1)
                           for part in ("MAJOR", "MINOR", "PATCH"))
        assert zor2wav.__version__ == version
    assert re.fullmatch(r"\d+\.\d+\.\d+", zor2wav.__version__)
    for name in zor2wav.__all__:
        assert getattr(zor2wav, name).__doc__, name
    calls = [zor2wav.open, zor2wav.info, zor2wav.read, zor2wav.blocks, zor2wav.extract, zor2wav.Container.__init__,
             zor2wav.Container.__iter__, zor2wav.Container.__len__, zor2wav.Container.__getitem__,
             zor2wav.Stream.read, zor2wav.Stream.blocks, zor2wav.Stream.seek]
    for call in calls:
        assert re.search(r"\n\s+Raises ", call.__doc__), call.__qualname__  # each says what it raises
    text = pydoc.render_doc(zor2wav, renderer=pydoc.plaintext)
    for name in zor2wav.__all__:
        assert name in text
    assert (Path(zor2wav.__file__).parent / "py.typed").exists()


def test_an_empty_or_foreign_file_has_no_streams(tmp_path):
    for data in (b"", b"RIFF" + bytes(2044), stream(b"X", 1, 8000, 1, 0)[4:]):
        assert zor2wav.info(data) == []
        with pytest.raises(zor2wav.Error, match="has 0 streams"):
            zor2wav.read(data)
        assert zor2wav.extract(data, tmp_path / "out") == []
