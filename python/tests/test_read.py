"""Decoded samples against the converter's WAV files, through every way of
reading them."""
import io
import os
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import zor2wav
from conftest import convert, edge_container, wav_samples


@pytest.fixture(scope="module")
def expected(converter, test_containers, tmp_path_factory):
    """Container name: list of (info, samples of its converter WAV file, or
    None where the converter wrote none of its own)."""
    result = {}
    for name, container in test_containers.items():
        files = convert(converter, container, tmp_path_factory.mktemp(name))
        seen = set()
        streams = []
        for info in zor2wav.info(container):
            own = info.decodable and info.file_name in files and info.file_name not in seen
            seen.add(info.file_name)
            streams.append((info, wav_samples(files[info.file_name], info.channels) if own else None))
        result[name] = streams
    return result


def test_every_stream_equals_the_converters_wav_data(test_containers, expected):
    for name, container in test_containers.items():
        streams = expected[name]
        assert streams, name
        for info, samples in streams:
            if samples is None:
                continue
            data, samplerate = zor2wav.read(container, info.index)
            assert samplerate == info.samplerate
            assert data.dtype == np.int16 and data.flags.c_contiguous
            assert len(data) == info.frames, (name, info)
            np.testing.assert_array_equal(data, samples, err_msg=f"{name} stream {info.index}")


def test_any_order_of_reading_gives_the_same_samples(test_containers, expected):
    for name, container in test_containers.items():
        reference = {info.index: samples for info, samples in expected[name] if samples is not None}
        with zor2wav.open(container) as opened:
            in_order = {s.info.index: s.read() for s in opened if s.info.index in reference}
            backwards = {i: opened[i].read() for i in sorted(reference, reverse=True)}
            # A stream read in pieces, with the container's other streams read in between.
            streams = [opened[i] for i in reference]
            pieces = {s.info.index: [] for s in streams}
            for size in (1, 27, 1000, 70000, -1):
                for s in streams:
                    pieces[s.info.index].append(s.read(size))
        for index, samples in reference.items():
            np.testing.assert_array_equal(in_order[index], samples)
            np.testing.assert_array_equal(backwards[index], samples)
            np.testing.assert_array_equal(np.concatenate(pieces[index]), samples)


def test_reading_in_order_decodes_each_stream_once(test_containers, monkeypatch):
    walks = []
    start_walk = zor2wav._Walk.__init__

    def counted(walk, source):
        walks.append(walk)
        start_walk(walk, source)

    monkeypatch.setattr(zor2wav._Walk, "__init__", counted)
    for name, container in test_containers.items():
        walks.clear()
        with zor2wav.open(container) as opened:
            for stream in opened:
                if stream.info.decodable and stream.info.index % 2:
                    stream.read()
                elif stream.info.decodable:
                    for _ in stream.blocks(5000):
                        pass
        assert len(walks) == 2, name  # one over the headers, one decoding


@pytest.mark.parametrize("make_source", [
    str,
    lambda path: path,
    lambda path: path.read_bytes(),
    lambda path: bytearray(path.read_bytes()),
    lambda path: memoryview(path.read_bytes()),
    lambda path: np.fromfile(path, dtype=np.uint8),
    lambda path: np.fromfile(path, dtype=np.int32),  # containers are whole blocks
    lambda path: io.BytesIO(path.read_bytes()),
    lambda path: open(path, "rb"),  # noqa: SIM115 (closed by the test)
    lambda path: open(path, "rb", buffering=0),  # noqa: SIM115
], ids=["str", "Path", "bytes", "bytearray", "memoryview", "numpy", "numpy int32", "BytesIO", "file",
        "raw file"])
def test_every_source_reads_alike(demo, make_source):
    source = make_source(demo)
    try:
        infos = zor2wav.info(source)
        assert infos == zor2wav.info(demo)
        for info in infos:
            data, _ = zor2wav.read(source, info.index)
            np.testing.assert_array_equal(data, zor2wav.read(demo, info.index)[0])
    finally:
        if hasattr(source, "close"):
            source.close()


def test_blocks_join_to_what_read_gives(demo):
    for info in zor2wav.info(demo):
        whole, _ = zor2wav.read(demo, info.index)
        for blocksize in (1000, 28 * 3 + 1, 65536, 10**15):  # memory for the frames there are, not 10**15
            pieces = list(zor2wav.blocks(demo, info.index, blocksize))
            assert all(len(piece) == blocksize for piece in pieces[:-1])
            assert 0 < len(pieces[-1]) <= blocksize
            np.testing.assert_array_equal(np.concatenate(pieces), whole)
    for wrong, error in ((0, ValueError), (-1, ValueError), (1.5, TypeError)):
        with pytest.raises(error):
            zor2wav.blocks(demo, 0, wrong)


def test_shapes():
    container = edge_container()
    mono, stereo = zor2wav.info(container)[0:2]
    assert (mono.channels, stereo.channels) == (1, 2)
    cases = [(mono.index, False, (mono.frames,)), (mono.index, True, (mono.frames, 1)),
             (stereo.index, False, (stereo.frames, 2)), (stereo.index, True, (stereo.frames, 2))]
    for index, always_2d, shape in cases:
        assert zor2wav.read(container, index, always_2d=always_2d)[0].shape == shape
        with zor2wav.open(container) as opened:
            assert opened[index].read(always_2d=always_2d).shape == shape
            assert opened[index].read(5, always_2d=always_2d).shape == (5,) + shape[1:]
        assert next(zor2wav.blocks(container, index, 7, always_2d=always_2d)).shape == (7,) + shape[1:]
    assert zor2wav.read(container, "EMPTY")[0].shape == (0,)


def test_the_example_lists_the_demo(demo):
    script = Path(__file__).resolve().parents[2] / "examples" / "read_container.py"
    if not script.exists():
        pytest.skip("the repository's examples are not here")
    listing = subprocess.run([sys.executable, str(script), str(demo)], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    infos = zor2wav.info(demo)
    assert len(listing) == len(infos)
    for line, info in zip(listing, infos):
        samples = zor2wav.read(demo, info.index, always_2d=True)[0]
        peak = int(np.abs(samples.astype(np.int32)).max())
        assert line.split()[:2] == [str(info.index), info.name]
        assert line.endswith(f"shape {samples.shape}  peak {peak}")


def converted(samples, dtype):
    """The samples as read() gives them in dtype: soundfile's conversion of 16-bit PCM."""
    if dtype == "int16":
        return samples
    if dtype == "int32":
        return samples.astype(np.int32) * 65536
    return (samples / 32768).astype(dtype)


def expected_part(samples, first, end, pad, dtype, fill_value=7):
    part = converted(samples[first:end], dtype)
    padding = np.full((pad,) + samples.shape[1:], fill_value, dtype=part.dtype)
    return np.concatenate([part, padding])


# frames, start, stop, fill_value: the frames read of a 7168-frame stream
# (first, end) and the frames of fill_value after them.
READ_CASES = [
    ((-1, 0, None, None), (0, 7168, 0)),
    ((100, 0, None, None), (0, 100, 0)),
    ((100, 7100, None, None), (7100, 7168, 0)),   # fewer than asked
    ((100, 7100, None, 7), (7100, 7168, 32)),     # filled up to what was asked
    ((10, -5, None, 7), (7163, 7168, 5)),
    ((-1, -100, None, None), (7068, 7168, 0)),
    ((-1, 10, -10, None), (10, 7158, 0)),
    ((-1, -10, 10, None), (7158, 7158, 0)),       # stop before start
    ((-1, 100, 100, None), (100, 100, 0)),
    ((-1, 9000, None, None), (7168, 7168, 0)),
    ((-1, -9000, 50, None), (0, 50, 0)),
    ((0, 0, None, 7), (0, 0, 0)),
    ((-1, 7000, None, 7), (7000, 7168, 0)),       # fill_value with nothing to fill
]
DTYPES = ["int16", "int32", "float32", "float64"]


@pytest.mark.parametrize("arguments, part", READ_CASES, ids=[str(case[0]) for case in READ_CASES])
def test_frames_start_stop_and_dtype_as_soundfile_takes_them(expected, arguments, part):
    frames, start, stop, fill_value = arguments
    first, end, pad = part
    container = edge_container()
    for info, samples in expected["edge_ZOR.DAT"][:2]:  # mono, then stereo; 7168 frames each
        assert info.frames == 7168
        for dtype in DTYPES:
            want = expected_part(samples, first, end, pad, dtype)
            data, rate = zor2wav.read(container, info.index, frames, start, stop, dtype, fill_value=fill_value)
            assert rate == info.samplerate and data.dtype == np.dtype(dtype) and data.flags.c_contiguous
            np.testing.assert_array_equal(data, want, err_msg=f"{info.index} {dtype}")
            two_d = zor2wav.read(container, info.index, frames, start, stop, dtype=np.dtype(dtype),
                                 always_2d=True, fill_value=fill_value)[0]
            assert two_d.shape == (len(want), info.channels)
            # out: as many frames as fit, the part filled given back; the
            # rest filled with fill_value where one is given.
            for room in (len(want), len(want) + 3, max(len(want) - 2, 1)):
                out = np.full((room,) + samples.shape[1:], -3, dtype=dtype)
                got = zor2wav.read(container, info.index, frames, start, stop, fill_value=fill_value, out=out)[0]
                fit = want[:room]
                if fill_value is None:
                    assert got.base is out or got is out
                    np.testing.assert_array_equal(got, fit)
                else:
                    assert got is out
                    np.testing.assert_array_equal(got[:len(fit)], fit)
                    assert (got[len(fit):] == fill_value).all()


def test_every_dtype_of_every_stream_is_the_converters_samples_converted(test_containers, expected):
    extremes = 0
    for name, container in test_containers.items():
        for info, samples in expected[name]:
            if samples is None:
                continue
            for dtype in DTYPES[1:]:
                data = zor2wav.read(container, info.index, dtype=dtype)[0]
                np.testing.assert_array_equal(data, converted(samples, dtype), err_msg=f"{name} {info.index}")
                if len(data) and data.min() == {"int32": -2**31}.get(dtype, -1.0):
                    assert data.max() <= {"int32": 32767 << 16}.get(dtype, 32767 / 32768)
                    extremes += 1
    assert extremes > 0  # the rounding containers reach -32768


def test_a_stream_reads_from_its_position_as_a_soundfile_does(expected):
    info, samples = expected["edge_ZOR.DAT"][1]
    with zor2wav.open(edge_container()) as opened:
        stream = opened[info.index]
        assert stream.seek(-100, os.SEEK_END) == 7068 and stream.tell() == 7068
        np.testing.assert_array_equal(stream.read(40, "float32"), converted(samples[7068:7108], "float32"))
        assert stream.seek(-1000, os.SEEK_CUR) == 6108
        np.testing.assert_array_equal(stream.read(), samples[6108:])
        assert stream.seek(5) == 5
        np.testing.assert_array_equal(stream.read(3, fill_value=0, dtype="int32"),
                                      converted(samples[5:8], "int32"))
        for wrong in (-1, 7169):
            with pytest.raises(ValueError):
                stream.seek(wrong)


# blocksize, overlap, frames, start, fill_value: the blocks as (first, end,
# frames of fill_value after them), of a 7168-frame stream.
BLOCK_CASES = [
    ((4, 0, 10, 100, None), [(100, 104, 0), (104, 108, 0), (108, 110, 0)]),
    ((4, 0, 10, 100, 7), [(100, 104, 0), (104, 108, 0), (108, 110, 2)]),
    ((4, 2, 10, 100, None), [(100, 104, 0), (102, 106, 0), (104, 108, 0), (106, 110, 0)]),
    ((4, 1, 10, 100, None), [(100, 104, 0), (103, 107, 0), (106, 110, 0)]),
    ((4, 3, 5, 100, None), [(100, 104, 0), (101, 105, 0)]),
    ((4, 3, 2, 100, None), [(100, 102, 0)]),                     # shorter than one block
    ((4, 0, -1, -6, None), [(7162, 7166, 0), (7166, 7168, 0)]),
    ((4, 0, 10, -6, 7), [(7162, 7166, 0), (7166, 7168, 2), (7168, 7168, 4)]),
    ((4, 2, -1, -5, 7), [(7163, 7167, 0), (7165, 7168, 1)]),
    ((5000, 0, -1, 0, None), [(0, 5000, 0), (5000, 7168, 0)]),
    ((65536, 100, -1, 0, None), [(0, 7168, 0)]),
    ((4, 0, 0, 0, None), []),
    ((4, 0, -1, 7168, None), []),
]


@pytest.mark.parametrize("arguments, parts", BLOCK_CASES, ids=[str(case[0]) for case in BLOCK_CASES])
def test_blocks_as_soundfile_gives_them(expected, arguments, parts):
    blocksize, overlap, frames, start, fill_value = arguments
    container = edge_container()
    for info, samples in expected["edge_ZOR.DAT"][:2]:
        for dtype in ("int16", "float64"):
            want = [expected_part(samples, first, end, pad, dtype) for first, end, pad in parts]
            got = list(zor2wav.blocks(container, info.index, blocksize, overlap, frames, start, dtype=dtype,
                                      fill_value=fill_value))
            assert len(got) == len(want)
            for block, part in zip(got, want):
                assert block.dtype == np.dtype(dtype)
                np.testing.assert_array_equal(block, part)
        # out: blocksize is len(out), and each block is out itself, filled again.
        out = np.empty((blocksize,) + samples.shape[1:], dtype=np.int16)
        seen = []
        for block in zor2wav.blocks(container, info.index, overlap=overlap, frames=frames, start=start,
                                    fill_value=fill_value, out=out):
            assert block.base is out or block is out
            seen.append(block.copy())
        assert len(seen) == len(parts)
        for block, (first, end, pad) in zip(seen, parts):
            np.testing.assert_array_equal(block, expected_part(samples, first, end, pad, "int16"))
        with zor2wav.open(container) as opened:
            stream = opened[info.index]
            stream.seek(start if start >= 0 else start + 7168)
            again = list(stream.blocks(blocksize, overlap, frames, fill_value=fill_value))
        assert [len(block) for block in again] == [len(part) for part in want]


@pytest.mark.parametrize("call, error", [
    (lambda c: zor2wav.read(c, 0, dtype="int8"), ValueError),
    (lambda c: zor2wav.read(c, 0, dtype=">i2"), ValueError),
    (lambda c: zor2wav.read(c, 0, dtype=None), ValueError),
    (lambda c: zor2wav.read(c, 0, 10, stop=20), TypeError),  # frames or stop
    (lambda c: zor2wav.read(c, 0, start=1.5), TypeError),
    (lambda c: zor2wav.read(c, 0, out=[0] * 10), TypeError),
    (lambda c: zor2wav.read(c, 0, out=np.empty((10, 2), np.int16)), ValueError),  # mono into two channels
    (lambda c: zor2wav.read(c, 1, out=np.empty(20, np.int16)), ValueError),       # stereo into one
    (lambda c: zor2wav.read(c, 1, out=np.empty((10, 2), np.int16)[:, :1]), ValueError),
    (lambda c: zor2wav.read(c, 0, out=np.empty((10, 2), np.int16)[:, 0]), ValueError),  # not contiguous
    (lambda c: zor2wav.read(c, 0, out=np.empty(10, np.uint8)), ValueError),
    (lambda c: zor2wav.read(c, 0, out=np.frombuffer(bytes(20), np.int16)), ValueError),  # read-only
    (lambda c: zor2wav.blocks(c, 0, 10, out=np.empty(10, np.int16)), TypeError),  # blocksize or out
    (lambda c: zor2wav.blocks(c, 0, 10, overlap=10), ValueError),
    (lambda c: zor2wav.blocks(c, 0, 10, overlap=-1), ValueError),
    (lambda c: zor2wav.blocks(c, 0, out=np.empty(0, np.int16)), ValueError),
    (lambda c: zor2wav.blocks(c, 0, 10, dtype="uint16"), ValueError),
])
def test_arguments_that_do_not_fit_raise_at_once(call, error):
    with pytest.raises(error):
        call(edge_container())


def test_reading_a_pipe_reads_it_whole(demo):
    """sys.stdin.buffer as a pipe, and a file object that can neither seek nor tell."""
    script = ("import sys, zor2wav; data, _ = zor2wav.read(sys.stdin.buffer, 1, dtype='int16'); "
              "sys.stdout.buffer.write(data.tobytes())")
    piped = subprocess.run([sys.executable, "-c", script], input=demo.read_bytes(), capture_output=True,
                           check=True).stdout
    assert piped == zor2wav.read(demo, 1)[0].tobytes()

    class ReadOnly:
        def __init__(self, data):
            self.file = io.BytesIO(data)

        def read(self, size=-1):
            return self.file.read(size)

    class Unseekable(io.RawIOBase):
        def __init__(self, data):
            self.file = io.BytesIO(data)

        def readinto(self, buffer):
            return self.file.readinto(buffer)

        def readable(self):
            return True

    for source in (ReadOnly(demo.read_bytes()), io.BufferedReader(Unseekable(demo.read_bytes()))):
        assert zor2wav.info(source) != []
    for make in (ReadOnly, lambda data: io.BufferedReader(Unseekable(data))):
        np.testing.assert_array_equal(zor2wav.read(make(demo.read_bytes()), 1)[0], zor2wav.read(demo, 1)[0])


class DelegatingFile:
    """A file object of its own kind: seek, tell and readinto, no descriptor."""

    def __init__(self, file):
        self.file = file

    def __getattr__(self, name):
        if name == "fileno":
            raise AttributeError(name)
        return getattr(self.file, name)


@pytest.mark.parametrize("make_file", [
    lambda path: open(path, "rb"),  # noqa: SIM115 (closed by the test)
    lambda path: open(path, "rb", buffering=0),  # noqa: SIM115
    lambda path: io.BytesIO(path.read_bytes()),
    lambda path: DelegatingFile(open(path, "rb")),  # noqa: SIM115
], ids=["file", "raw file", "BytesIO", "file object without descriptor"])
def test_containers_sharing_a_file_object_on_threads_read_the_right_samples(demo, expected, make_file):
    reference = {info.index: samples for info, samples in expected["demo_ZOR.DAT"] if samples is not None}
    file = make_file(demo)
    failures = []

    def work(backwards):
        try:
            with zor2wav.open(file) as opened:  # a container of its own over the shared file object
                for _ in range(3):
                    for index in sorted(reference, reverse=backwards):
                        got = np.concatenate(list(opened[index].blocks(5000)))
                        if not np.array_equal(got, reference[index]):
                            failures.append(f"stream {index}: wrong samples")
        except Exception as error:  # noqa: BLE001 (reported below)
            failures.append(repr(error))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # threads switch often: between a seek and its read, where they can
    try:
        threads = [threading.Thread(target=work, args=(i % 2 == 1,)) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
        file.close()
    assert failures == []
