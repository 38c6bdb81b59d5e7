"""What the tests share: the converter and the containers to compare with it.

The converter and the test containers come from the project's build:
ZOR2WAV_EXE (the converter), ZORTOOL_EXE (zortool), ZOR2WAV_TEST_CONTAINERS
(a folder of containers, such as the demo and those whose samples depend on
exact rounding) and ZOR2WAV_FUZZ_SEEDS (the fuzz seed corpus).
scripts/python-test sets them all; without them the tests that need them
are skipped.
"""
import os
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

STREAM_HEADER_BYTES = 2048
BLOCK_BYTES = 2048


def stream(name: bytes, channels: int, rate: int, blocks: int, seed: int, channel_length=None) -> bytes:
    """One stream of a test container: its header and blocks of random
    frames (random filters, shifts, flags and codes)."""
    header = bytearray(STREAM_HEADER_BYTES)
    header[0:4] = b"ZORF"
    struct.pack_into("<III", header, 8, blocks * BLOCK_BYTES if channel_length is None else channel_length,
                     channels, 0)
    struct.pack_into("<I", header, 24, rate)
    header[52:52 + min(len(name), 16)] = name[:16]
    payload = np.random.default_rng(seed).integers(0, 256, blocks * BLOCK_BYTES * max(channels, 1), np.uint8)
    return bytes(header) + payload.tobytes()


def edge_container() -> bytes:
    """Streams of both histories, a name that is not UTF-8, one that is the
    converter refuses (three channels), an empty one, a name given twice,
    and at the end two streams whose names give one file name."""
    return b"".join([
        stream(b"ONE", 1, 22050, 2, 1),
        stream(b"TWO\xff\xfeNAME", 2, 44100, 2, 2),
        stream(b"THREE", 3, 8000, 1, 3),
        stream(b"EMPTY", 1, 11025, 0, 4),
        stream(b"ONE", 1, 22050, 1, 5),
        stream(b"SIXTEEN_CHARS_XY", 2, 32000, 1, 6),
        stream(b"a/x", 1, 8000, 1, 7),
        stream(b"b/x", 1, 8000, 1, 8),
    ])


def _from_environment(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} is not set (scripts/python-test sets it)")
    path = Path(value)
    assert path.exists(), f"{variable}={value} does not exist"
    return path


@pytest.fixture(scope="session")
def converter() -> Path:
    return _from_environment("ZOR2WAV_EXE")


@pytest.fixture(scope="session")
def zortool() -> Path:
    return _from_environment("ZORTOOL_EXE")


@pytest.fixture(scope="session")
def test_containers(tmp_path_factory) -> dict:
    """Name: path of every container the tests compare with the converter."""
    folder = _from_environment("ZOR2WAV_TEST_CONTAINERS")
    containers = {path.name: path for path in sorted(folder.glob("*_ZOR.DAT"))}
    edge = tmp_path_factory.mktemp("edge") / "edge_ZOR.DAT"
    edge.write_bytes(edge_container())
    containers[edge.name] = edge
    return containers


@pytest.fixture(scope="session")
def demo(test_containers) -> Path:
    return test_containers["demo_ZOR.DAT"]


def convert(converter: Path, container: Path, folder: Path) -> dict:
    """The converter's WAV files for container: file name: bytes."""
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(converter), str(container.resolve()), str(folder.resolve())],
                   stdout=subprocess.DEVNULL, check=False)
    return {path.name: path.read_bytes() for path in folder.iterdir()}


def wav_samples(wav: bytes, channels: int) -> np.ndarray:
    """The samples of one of the converter's WAV files, shaped as read() shapes them."""
    samples = np.frombuffer(wav[44:], dtype="<i2").astype(np.int16)
    return samples if channels == 1 else samples.reshape(-1, channels)
