"""Putting sound back: replace and pack, against the library's own decoding
of what they encode, and byte for byte against zortool replace and pack."""
import os
import struct
import subprocess
import warnings
import wave
from pathlib import Path

import numpy as np
import pytest

import zor2wav
from conftest import stream
from zor2wav._encode import _pcm16
from zor2wav._native import lib

HEADER = 2048
# Where the stream header keeps what replace may change (channel length and
# count, sample rate); every other byte of it stays.
FIELDS = set(range(8, 16)) | set(range(24, 28))
# The worst signal-to-noise ratio of the encoder on the signals below, with room.
SNR_FLOOR_DB = 25


def container_with_unread_bytes() -> bytes:
    """Streams of both histories and one that is neither, the last cut short
    by the container's end, their header bytes that no reader reads random."""
    rng = np.random.default_rng(7)
    streams = [stream(b"ONE", 1, 22050, 2, 1), stream(b"TWO", 2, 44100, 2, 2), stream(b"THREE", 3, 8000, 1, 3),
               stream(b"FOUR", 1, 11025, 1, 4), stream(b"FIVE", 2, 32000, 1, 5),
               stream(b"LAST", 1, 8000, 1, 6, channel_length=3 * 2048)]
    noisy = []
    for data in streams:
        header = bytearray(data[:HEADER])
        for start, end in ((4, 8), (16, 24), (28, 52), (68, HEADER)):
            header[start:end] = rng.integers(0, 256, end - start, np.uint8).tobytes()
        noisy.append(bytes(header) + data[HEADER:])
    return b"".join(noisy)


def signal(frames: int, channels: int, seed: int = 0) -> np.ndarray:
    """Tones and a little noise, shaped as read() gives them."""
    t = np.arange(frames)[:, None]
    rng = np.random.default_rng(seed)
    tones = 9000 * np.sin(t * np.array([0.03, 0.11])[:channels]) + 4000 * np.sin(t * 0.007 + 1)
    samples = (tones + rng.normal(0, 300, (frames, channels))).astype(np.int16)
    return samples[:, 0] if channels == 1 else samples


def offsets(container: bytes) -> list:
    """(header offset, payload bytes present) of each stream."""
    found, at = [], 0
    for info in zor2wav.info(container):
        found.append((at, min(info.payload_size, len(container) - at - HEADER)))
        at += HEADER + info.payload_size
    return found


def decoded_payload(container: bytes, index: int) -> np.ndarray:
    """What the stream's payload decodes to from zero history, by the library's own decoding."""
    at, size = offsets(container)[index]
    channel_length, channels = struct.unpack_from("<II", container, at + 8)
    payload = np.frombuffer(container, np.uint8, size, at + HEADER)
    out = np.empty((zor2wav.info(container)[index].frames, channels), np.int16)
    got = lib.zor2wav_decode_payload(payload.ctypes.data, size, channel_length, channels, out.ctypes.data, len(out))
    assert got == len(out)
    return out if channels == 2 else out[:, 0]


def snr_db(original: np.ndarray, decoded: np.ndarray) -> float:
    original = original.astype(float)
    return 10 * np.log10((original ** 2).sum() / ((original - decoded[:len(original)]) ** 2).sum())


def history(channels: int) -> int:
    return channels if channels in (1, 2) else 0


@pytest.mark.parametrize("key, index, channels, frames", [
    (0, 0, 1, 5000),           # mono for mono, the first stream
    ("TWO", 1, 2, 2800),       # stereo for stereo, by name, whole frames
    (b"TWO", 1, 1, 100),       # mono for stereo
    (2, 2, 2, 28 * 300 + 1),   # stereo for a stream of three channels
    (-1, 5, 2, 3001),          # the last stream, whose payload the container's end cuts
    (np.int64(3), 3, 1, 0),    # no samples at all
])
def test_replace_changes_the_stream_alone(tmp_path, key, index, channels, frames):
    before = container_with_unread_bytes()
    source, dest = tmp_path / "a_ZOR.DAT", tmp_path / "b_ZOR.DAT"
    source.write_bytes(before)
    data = signal(frames, channels, seed=index)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert zor2wav.replace(source, key, data, 12345, dest) is None
    silence = -frames % 28
    assert [str(w.message) for w in caught] == (
        [f"stream {index} ({zor2wav.info(before)[index].name}): {frames} sample frames, not a multiple of 28: "
         f"the stream ends in {silence} frames of silence"] if silence else [])
    assert all(Path(w.filename) == Path(__file__) for w in caught)
    after = dest.read_bytes()

    # The bytes: the same up to the stream, its header but for its fields, the same after its payload.
    at, old_size = offsets(before)[index]
    new_at, new_size = offsets(after)[index]
    assert new_at == at and after[:at] == before[:at]
    changed = {i for i in range(HEADER) if before[at + i] != after[at + i]}
    assert changed <= FIELDS
    new = zor2wav.info(after)[index]
    assert (new.channels, new.samplerate, new.frames, new.name_bytes) == (
        channels, 12345, frames + silence, zor2wav.info(before)[index].name_bytes)
    assert after[at + HEADER + new_size:] == before[at + HEADER + old_size:]

    # The stream decodes, with the converter's carried-over history, to what
    # its payload alone decodes to, which is near the data.
    replaced, rate = zor2wav.read(after, index)
    assert rate == 12345
    np.testing.assert_array_equal(replaced, decoded_payload(after, index))
    if frames:
        assert snr_db(data, replaced) > SNR_FLOOR_DB

    # Streams before it, and those of another history, decode as before.
    old_history = history(zor2wav.info(before)[index].channels)
    for other in zor2wav.info(before):
        if other.index != index and other.decodable and (
                other.index < index or history(other.channels) not in (old_history, history(channels))):
            np.testing.assert_array_equal(zor2wav.read(after, other.index)[0], zor2wav.read(before, other.index)[0])


def write_wav(path: Path, samples: np.ndarray, rate: int) -> Path:
    with wave.open(str(path), "wb") as file:
        file.setnchannels(1 if samples.ndim == 1 else samples.shape[1])
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(samples.astype("<i2").tobytes())
    return path


def run_zortool(zortool: Path, *arguments) -> None:
    result = subprocess.run([str(zortool), *map(str, arguments)], capture_output=True, text=True, check=False)
    assert result.returncode == 0, result.stderr


# A WAV file's stem and samples, and what pack gets for them: the same
# samples as int16, as int32 (sample << 16) or float (sample / 32768), as read() gives them.
PACKED = [
    ("short", signal(1000, 1, 1), lambda s: s),
    ("a_name_longer_than_sixteen", signal(2800, 2, 2), lambda s: s.astype(np.int32) << 16),
    ("\u00c4" * 9, signal(57, 2, 3), lambda s: s.astype(np.float32) / 32768),  # cut within a character
    ("aaaaaaaaaaaaaaa\u20ac", signal(28, 1, 4), lambda s: s / 32768.0),
    ("empty", signal(0, 1, 5), lambda s: s),
]


def test_pack_gives_zortools_bytes_and_the_streams_asked_for(tmp_path, zortool):
    wavs = [write_wav(tmp_path / f"{stem}.wav", samples, 8000 * (i + 1)) for i, (stem, samples, _) in
            enumerate(PACKED)]
    run_zortool(zortool, "pack", "-o", tmp_path / "tool_ZOR.DAT", *wavs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        zor2wav.pack([(stem, given(samples), 8000 * (i + 1)) for i, (stem, samples, given) in enumerate(PACKED)],
                     tmp_path / "py_ZOR.DAT")
    assert (tmp_path / "py_ZOR.DAT").read_bytes() == (tmp_path / "tool_ZOR.DAT").read_bytes()
    assert [str(w.message) for w in caught] == [
        "stream 0 (short): 1000 sample frames, not a multiple of 28: the stream ends in 8 frames of silence",
        "stream 1: the stream name 'a_name_longer_than_sixteen' is cut to 16 bytes: 'a_name_longer_th'",
        "stream 2: the stream name 'ÄÄÄÄÄÄÄÄÄ' is cut to 16 bytes: 'ÄÄÄÄÄÄÄÄ'",
        "stream 2 (ÄÄÄÄÄÄÄÄ): 57 sample frames, not a multiple of 28: the stream ends in 27 frames of silence",
        "stream 3: the stream name 'aaaaaaaaaaaaaaa€' is cut to 16 bytes: 'aaaaaaaaaaaaaaa'",
    ]
    infos = zor2wav.info(tmp_path / "py_ZOR.DAT")
    assert [(i.name, i.channels, i.samplerate, i.frames) for i in infos] == [
        ("short", 1, 8000, 1008), ("a_name_longer_th", 2, 16000, 2800), ("ÄÄÄÄÄÄÄÄ", 2, 24000, 84),
        ("aaaaaaaaaaaaaaa", 1, 32000, 28), ("empty", 1, 40000, 0)]
    for info, (_, samples, _) in zip(infos, PACKED):
        np.testing.assert_array_equal(zor2wav.read(tmp_path / "py_ZOR.DAT", info.index)[0],
                                      decoded_payload((tmp_path / "py_ZOR.DAT").read_bytes(), info.index))
    # Bytes names are written as they are; names that fit are not cut.
    zor2wav.pack([(b"\xff\xfe", signal(28, 1), 1), ("x" * 16, signal(28, 1), 1)], tmp_path / "names_ZOR.DAT")
    assert [i.name_bytes for i in zor2wav.info(tmp_path / "names_ZOR.DAT")] == [b"\xff\xfe", b"x" * 16]


def test_replace_gives_zortools_bytes(tmp_path, zortool, test_containers):
    compared = 0
    for name, path in test_containers.items():
        count = len(zor2wav.info(path))
        for index in sorted({0, count // 2, count - 1}):
            channels = 1 + (index + compared) % 2
            data = signal(28 * 50 + index % 28, channels, index)
            wav = write_wav(tmp_path / "new.wav", data, 22050)
            tool, ours = tmp_path / f"tool_{index}_{name}", tmp_path / f"py_{index}_{name}"
            run_zortool(zortool, "replace", "-o", tool, path, index, wav)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                zor2wav.replace(path, index, data.astype(np.float64) / 32768, 22050, ours)
            assert ours.read_bytes() == tool.read_bytes(), (name, index)
            compared += 1
    assert compared >= 8


def test_float_and_int32_are_converted_as_soundfile_writes_16_bit_pcm(tmp_path):
    # Scaled by 32768, clipped, rounded half to even (as soundfile writes with
    # libsndfile's clipping, which it turns on); int32 keeps its top 16 bits.
    table = [(-1.0, -32768), (1.0, 32767), (0.5, 16384), (1.5, 32767), (-1.5, -32768), (1.5 / 32768, 2),
             (2.5 / 32768, 2), (-1.5 / 32768, -2), (-2.5 / 32768, -2), (32766.5 / 32768, 32766),
             (32767.6 / 32768, 32767), (-32768.6 / 32768, -32768), (np.inf, 32767), (-np.inf, -32768), (-0.0, 0)]
    given = np.array([value for value, _ in table])
    expected = np.array([sample for _, sample in table], np.int16)
    int32 = (expected.astype(np.int32) << 16) | 0xFFFF  # the low bits dropped
    for data in (given, given.astype(np.float32), given.astype(">f8"), int32, expected.astype(">i2")):
        np.testing.assert_array_equal(_pcm16(data), expected, str(data.dtype))
    # What pack encodes: the same container for each dtype.
    outputs = set()
    for data in (expected, given, int32, expected[:, None]):
        zor2wav.pack([("S", np.concatenate([data] * 28), 8000)], tmp_path / "new_ZOR.DAT")
        outputs.add((tmp_path / "new_ZOR.DAT").read_bytes())
    assert len(outputs) == 1


TOO_LONG = np.broadcast_to(np.int16(0), (2 ** 33,))  # no memory behind it: refused before any copy

# Each refusal: the arguments given to pack as one stream (name, data,
# samplerate), the exception and what its message says.
REFUSED = [
    (("S", np.zeros((28, 3), np.int16), 8000), zor2wav.Error, "3 channels; mono or stereo is needed"),
    (("S", np.zeros((28, 0), np.int16), 8000), zor2wav.Error, "0 channels"),
    (("S", np.zeros((28, 2, 1), np.int16), 8000), zor2wav.Error, r"shaped \(frames,\) or \(frames, channels\)"),
    (("S", np.zeros(28, np.uint8), 8000), zor2wav.Error, "dtype uint8; int16, int32"),
    (("S", np.zeros(28, np.int64), 8000), zor2wav.Error, "dtype int64"),
    (("S", np.zeros(28, np.float16), 8000), zor2wav.Error, "dtype float16"),
    (("S", np.zeros(28, bool), 8000), zor2wav.Error, "dtype bool"),
    (("S", np.array([0.0, np.nan]), 8000), zor2wav.Error, "NaN"),
    (("S", TOO_LONG, 8000), zor2wav.Error, f"too long for a stream: {2 ** 33} sample frames"),
    (("S", np.broadcast_to(np.int16(0), (2 ** 33, 2)), 8000), zor2wav.Error, "too long"),
    (("S", np.zeros(28, np.int16), -1), zor2wav.Error, "samplerate -1 does not fit"),
    (("S", np.zeros(28, np.int16), 2 ** 32), zor2wav.Error, "samplerate 4294967296 does not fit"),
    (("S", np.zeros(28, np.int16), 8000.0), TypeError, "samplerate is a number, not float"),
    (("S", [0] * 28, 8000), TypeError, "data is a numpy array, not list"),
    (("S\0X", np.zeros(28, np.int16), 8000), zor2wav.Error, "NUL byte"),
    ((5, np.zeros(28, np.int16), 8000), TypeError, "a stream name is str or bytes, not int"),
    (("S", np.zeros(28, np.int16)), TypeError, r"\(name, data, samplerate\), not tuple"),
]


@pytest.mark.parametrize("entry, error, message", REFUSED)
def test_refusals_write_nothing(tmp_path, entry, error, message):
    good = ("GOOD", signal(28, 2), 8000)
    with pytest.raises(error, match=message):
        zor2wav.pack([good, entry], tmp_path / "new_ZOR.DAT")
    container = tmp_path / "old_ZOR.DAT"
    container.write_bytes(container_with_unread_bytes())
    if len(entry) == 3 and not isinstance(entry[0], int) and "\0" not in entry[0]:
        with pytest.raises(error, match=message):
            zor2wav.replace(container, "TWO", entry[1], entry[2], tmp_path / "new_ZOR.DAT")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old_ZOR.DAT"]


def test_replace_refuses_a_stream_that_is_not_there(tmp_path):
    container = container_with_unread_bytes()
    for key, error in ((6, zor2wav.StreamIndexError), (-7, IndexError), ("SIX", zor2wav.StreamNameError),
                       (b"ONE\0", KeyError)):
        with pytest.raises(error, match="the container has 6 streams"):
            zor2wav.replace(container, key, signal(28, 1), 8000, tmp_path / "new_ZOR.DAT")
    with pytest.raises(zor2wav.StreamIndexError, match="the container has 0 streams"):
        zor2wav.replace(b"not a container", 0, signal(28, 1), 8000, tmp_path / "new_ZOR.DAT")
    with pytest.raises(TypeError):
        zor2wav.replace(container, 1.0, signal(28, 1), 8000, tmp_path / "new_ZOR.DAT")
    assert list(tmp_path.iterdir()) == []


def test_replace_refuses_the_containers_own_file_unless_in_place(tmp_path):
    original = container_with_unread_bytes()
    container = tmp_path / "c_ZOR.DAT"
    (tmp_path / "sub").mkdir()
    data = signal(280, 2)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        zor2wav.replace(original, 1, data, 8000, tmp_path / "expected_ZOR.DAT")
    expected = (tmp_path / "expected_ZOR.DAT").read_bytes()
    ways = {  # source, dest
        "the same path": (container, container),
        "another spelling": (str(container), tmp_path / "sub" / ".." / "c_ZOR.DAT"),
        "a hard link": (container, tmp_path / "hard_ZOR.DAT"),
        "an open file": (lambda: open(container, "rb"), container),
        "a memmap": (lambda: np.memmap(container, mode="r"), container),
    }
    for way, (source, dest) in ways.items():
        container.write_bytes(original)
        if way == "a hard link":
            os.link(container, dest)
        opened = source() if callable(source) else source
        with pytest.raises(zor2wav.Error, match="is the container's own file; give in_place=True"):
            zor2wav.replace(opened, 1, data, 8000, dest)
        assert container.read_bytes() == original, way
        zor2wav.replace(opened, 1, data, 8000, dest, in_place=True)
        assert Path(dest).read_bytes() == expected, way
        if hasattr(opened, "close"):
            opened.close()
        if way == "a hard link":
            assert container.read_bytes() == original  # the link is replaced, not written through
            os.unlink(dest)
    # A link at dest is replaced by the new file, never written through.
    container.write_bytes(original)
    os.symlink(container, tmp_path / "link_ZOR.DAT")
    with pytest.raises(zor2wav.Error):
        zor2wav.replace(container, 1, data, 8000, tmp_path / "link_ZOR.DAT")
    zor2wav.replace(container, 1, data, 8000, tmp_path / "link_ZOR.DAT", in_place=True)
    assert not (tmp_path / "link_ZOR.DAT").is_symlink() and container.read_bytes() == original
    assert (tmp_path / "link_ZOR.DAT").read_bytes() == expected


def test_dest_is_written_whole_or_not_at_all(tmp_path, monkeypatch):
    dest = tmp_path / "new_ZOR.DAT"
    dest.write_bytes(b"old")
    streams = [("S", signal(280, 1), 8000)]
    # A name planted where the temporary file would go is passed over, never opened.
    victim = tmp_path / "victim"
    victim.write_bytes(b"victim")
    os.symlink(victim, tmp_path / "new_ZOR.DAT.zor2wav-partial-0")
    zor2wav.pack(streams, dest)
    assert victim.read_bytes() == b"victim" and zor2wav.info(dest)[0].frames == 280

    def failing_replace(source, target):
        raise OSError(28, "No space left on device")

    dest.write_bytes(b"old")
    monkeypatch.setattr(os, "replace", failing_replace)
    with pytest.raises(OSError, match="No space left"):
        zor2wav.pack(streams, dest)
    monkeypatch.undo()
    assert dest.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["new_ZOR.DAT", "new_ZOR.DAT.zor2wav-partial-0", "victim"]
    with pytest.raises(FileNotFoundError):
        zor2wav.pack(streams, tmp_path / "missing" / "new_ZOR.DAT")
    with pytest.raises(IsADirectoryError):
        zor2wav.pack(streams, tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["new_ZOR.DAT", "new_ZOR.DAT.zor2wav-partial-0", "victim"]
