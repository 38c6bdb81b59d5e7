"""extract against the converter's files."""
import io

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
