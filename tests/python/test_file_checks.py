"""What the package and kzd say of a closed file with bytes after its end:
its frames read as they were, and verify(), `kzd info` and `kzd repair`
name the bytes."""

import os
import subprocess

import numpy

import kzd

KZD_TOOL = os.environ["KZD_TOOL"]


def kzd_run(*args):
    return subprocess.run([KZD_TOOL, *args], capture_output=True, text=True)


def test_bytes_after_the_end_are_named_and_the_frames_stay(tmp_path):
    whole = tmp_path / "whole.kzd"
    done = kzd_run("write", str(whole), "--size", "64x48", "--frames", "3", "--quiet")
    assert done.returncode == 0, done.stderr
    padded = tmp_path / "padded.kzd"
    size = whole.stat().st_size
    padded.write_bytes(whole.read_bytes() + bytes(4096 - size % 4096))  # a copy's padding
    extra = f"byte {size}: {4096 - size % 4096} bytes follow the end of the file"

    with kzd.open(whole) as original, kzd.open(padded) as f:
        assert len(f) == len(original) == 3
        for frame in f:
            numpy.testing.assert_array_equal(frame.bgra(), original[frame.index].bgra())
        assert f.dropped_bytes == 4096 - size % 4096
        damage = f.verify()
        assert [d.frame for d in damage] == [None]
        assert extra in damage[0].reason

    info = kzd_run("info", str(padded))
    assert info.returncode == 1
    assert extra in info.stderr

    repaired = tmp_path / "repaired.kzd"
    repair = kzd_run("repair", str(padded), "-o", str(repaired))
    assert repair.returncode == 0, repair.stderr
    assert "kept 3 of 3 frames" in repair.stdout
    assert "dropped the bytes after the end" in repair.stdout and extra in repair.stdout
    assert repaired.read_bytes() == whole.read_bytes()
