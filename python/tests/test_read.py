"""Decoded samples against the converter's WAV files, through every way of
reading them."""
import io
import subprocess
import sys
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
        for blocksize in (1000, 28 * 3 + 1, 65536, 10**9):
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
