"""What the package and kzd say of files that are not quite as the writer
left them: bytes after a closed file's end, copies of the header that
disagree, a file that another program holds a read lock on, and one
replaced after it was opened."""

import fcntl
import os
import signal
import struct
import subprocess
import time

import numpy
import pytest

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


@pytest.mark.parametrize(
    "first, second, differs",
    [
        (["--rate", "25"], ["--rate", "30"], "rate 25/1 in the header, 30/1 in the copy"),
        (["--field-order", "tt"], ["--field-order", "bb"], "field order 1 in the header, 2 in the copy"),
        (["--rate", "25"], [], "version 3 in the header, 2 in the copy"),
    ],
    ids=["rate", "field_order", "version"],
)
def test_header_copies_that_disagree_are_never_taken_silently(tmp_path, first, second, differs):
    # Two files of the same frames, each closed whole; the header of one and
    # the copy at the end of the other make a file whose copies are both
    # intact but disagree.
    files = []
    for name, timing in (("first.kzd", first), ("second.kzd", second)):
        path = tmp_path / name
        done = kzd_run("write", str(path), "--size", "64x48", "--frames", "2", "--quiet", *timing)
        assert done.returncode == 0, done.stderr
        files.append(path.read_bytes())
    mixed = tmp_path / "mixed.kzd"
    mixed.write_bytes(files[0][:-64] + files[1][-64:])

    info = kzd_run("info", str(mixed))
    assert info.returncode == 1 and differs in info.stderr, info.stderr

    export = kzd_run("export", str(mixed), "-o", str(tmp_path / "out.uyvy"), "--quiet")
    assert export.returncode == 1
    assert differs in export.stderr and "nothing is exported" in export.stderr
    assert not (tmp_path / "out.uyvy").exists()

    repaired = tmp_path / "repaired.kzd"
    repair = kzd_run("repair", str(mixed), "-o", str(repaired), "--quiet")
    assert repair.returncode == 0, repair.stderr
    assert differs in repair.stderr and "takes what the header at the start says" in repair.stderr
    assert repaired.read_bytes() == files[0]


def unclosed_with_damaged_last_record(tmp_path):
    """A file whose writer was killed, cut to three whole records, the last
    of which no longer starts with a record's magic."""
    path = tmp_path / "killed.kzd"
    writer = subprocess.Popen([KZD_TOOL, "write", str(path), "--size", "64x48", "--frames", "1000000", "--quiet"])
    record = 40 + 3 * 64 * 48
    deadline = time.monotonic() + 30
    while (not path.exists() or path.stat().st_size < 64 + 4 * record) and time.monotonic() < deadline:
        time.sleep(0.01)
    writer.send_signal(signal.SIGKILL)
    writer.wait()
    data = bytearray(path.read_bytes()[: 64 + 3 * record])
    assert len(data) == 64 + 3 * record, "the writer wrote too little before it was killed"
    data[64 + 2 * record] ^= 0xFF
    path.write_bytes(bytes(data))
    return path


def take_lock(fd, kind):
    if kind == "lockf":
        fcntl.lockf(fd, fcntl.LOCK_SH)  # a POSIX read lock, as lockf takes it
    else:
        # An open-file-description read lock over the whole file: struct
        # flock's l_type, l_whence, l_start, l_len, l_pid.
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhxxxxqqixxxx", fcntl.F_RDLCK, os.SEEK_SET, 0, 0, 0))


@pytest.mark.skipif(not hasattr(fcntl, "F_OFD_SETLK"), reason="needs Linux's open-file-description locks")
@pytest.mark.parametrize("kind", ["lockf", "ofd"])
def test_a_read_lock_is_not_the_writer(tmp_path, kind):
    path = unclosed_with_damaged_last_record(tmp_path)
    fd = os.open(path, os.O_RDWR)
    try:
        take_lock(fd, kind)
        info = kzd_run("info", str(path))
        assert info.returncode == 1, info.stdout
        assert "being written" not in info.stdout + info.stderr
        assert "frame 2" in info.stderr and "no record starts here" in info.stderr, info.stderr

        repair = kzd_run("repair", str(path), "-o", str(tmp_path / "repaired.kzd"))
        assert repair.returncode == 0, repair.stderr
        assert "kept 2 of 3 frames" in repair.stdout
        assert "dropped frame 2" in repair.stdout, repair.stdout
    finally:
        os.close(fd)


def test_a_file_replaced_after_the_open_is_changed_not_damaged(tmp_path):
    path = tmp_path / "take.kzd"
    done = kzd_run("write", str(path), "--size", "64x48", "--frames", "3", "--quiet")
    assert done.returncode == 0, done.stderr
    with kzd.open(path) as f:
        f[0].bgra()
        done = kzd_run("write", str(path), "-y", "--size", "64x48", "--frames", "5", "--depth", "24", "--quiet")
        assert done.returncode == 0, done.stderr
        for frame in f:
            with pytest.raises(kzd.FileChanged, match="changed after it was opened"):
                frame.bgra()
        with pytest.raises(kzd.FileChanged):
            f.verify()
