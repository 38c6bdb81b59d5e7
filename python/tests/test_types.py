"""The package's types as mypy --strict sees them (Debian's python3-mypy)."""
import re

import pytest

mypy = pytest.importorskip("mypy.api", reason="mypy is not installed (scripts/python-test installs it)")

# Each call, and the type mypy must find for it.
USES = {
    'zor2wav.read("c_ZOR.DAT")[0]': "ndarray[Any, dtype[signedinteger[_16Bit]]]",
    'zor2wav.read("c_ZOR.DAT", 1, start=-10, dtype="float32")[0]': "ndarray[Any, dtype[floating[_32Bit]]]",
    'zor2wav.read("c_ZOR.DAT", dtype="float64")[0]': "ndarray[Any, dtype[floating[_64Bit]]]",
    'zor2wav.read("c_ZOR.DAT", out=np.empty(10, np.float32))[0]': "ndarray[Any, dtype[floating[_32Bit]]]",
    'zor2wav.read("c_ZOR.DAT", dtype=np.int32)[0]': "ndarray[Any, dtype[Any]]",
    'zor2wav.read("c_ZOR.DAT")[1]': "int",
    'zor2wav.open("c_ZOR.DAT")[0].read(100, dtype="int32")': "ndarray[Any, dtype[signedinteger[_32Bit]]]",
    'zor2wav.open("c_ZOR.DAT")["A"].read()': "ndarray[Any, dtype[signedinteger[_16Bit]]]",
    'next(zor2wav.open("c_ZOR.DAT")[0].blocks(10, dtype="float64"))': "ndarray[Any, dtype[floating[_64Bit]]]",
    'next(zor2wav.blocks(b"", 0, 10))': "ndarray[Any, dtype[signedinteger[_16Bit]]]",
    'next(zor2wav.blocks(b"", 0, out=np.empty(10, np.float64)))': "ndarray[Any, dtype[floating[_64Bit]]]",
    'zor2wav.info("c_ZOR.DAT")[0].frames': "Union[int, None]",
    'len(zor2wav.open(b""))': "int",
    'zor2wav.replace("c_ZOR.DAT", "A", np.zeros((28, 2), np.float32), 8000, "d_ZOR.DAT", in_place=True)': "None",
    'zor2wav.pack([("A", np.zeros(28, np.int16), np.int64(8000)), (b"B", np.zeros(1), 1)], Path("d"))': "None",
}


def test_the_package_passes_mypy_strict_and_types_arrays_by_dtype(tmp_path):
    uses = tmp_path / "uses.py"
    uses.write_text("from pathlib import Path\nimport numpy as np\nimport zor2wav\n" + "".join(f"reveal_type({use})\n" for use in USES))
    options = ["--strict", "--cache-dir", str(tmp_path / "cache")]
    stdout, stderr, status = mypy.run(options + ["-p", "zor2wav"])
    assert status == 0, stdout + stderr
    stdout, stderr, status = mypy.run(options + [str(uses)])
    assert status == 0, stdout + stderr
    found = re.findall(r'uses\.py:\d+: note: Revealed type is "(.*)"', stdout)
    simple = [re.sub(r"\b(numpy\._typing|numpy|builtins)\.", "", found_type) for found_type in found]
    assert dict(zip(USES, simple)) == USES
