"""One kzd.File shared by a thread pool: every frame read in parallel is the
frame read alone, and a failure's message is the failing thread's own."""

import concurrent.futures
import os
import subprocess

import numpy
import pytest

import kzd

THREADS = 8


@pytest.fixture(scope="module")
def pattern(tmp_path_factory):
    path = tmp_path_factory.mktemp("threads") / "pattern.kzd"
    done = subprocess.run(
        [os.environ["KZD_TOOL"], "write", str(path), "--size", "320x240", "--frames", "24", "--quiet"],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    return path


def test_a_pool_mapping_reads_over_one_file_reads_what_serial_reads_do(pattern):
    with kzd.open(pattern) as f:
        serial_bgra = [frame.bgra() for frame in f]
        serial_uyvy = [frame.uyvy() for frame in f]
        # Several rounds, so that the pool's threads overlap on every frame.
        frames = list(f) * 4
        with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
            bgra = list(pool.map(lambda frame: frame.bgra(), frames))
            uyvy = list(pool.map(lambda frame: frame.uyvy(), frames))
    for n, frame in enumerate(frames):
        numpy.testing.assert_array_equal(bgra[n], serial_bgra[frame.index], err_msg=f"bgra of frame {frame.index}")
        numpy.testing.assert_array_equal(uyvy[n], serial_uyvy[frame.index], err_msg=f"uyvy of frame {frame.index}")


def test_each_thread_is_told_about_its_own_failure(pattern, tmp_path):
    # Frames whose planes are damaged, read beside intact ones: a failure's
    # message names the frame that thread read, not another thread's.
    damaged = tmp_path / "damaged.kzd"
    data = bytearray(pattern.read_bytes())
    with kzd.open(pattern) as f:
        count = len(f)
        record = (len(data) - 2 * 64) // count  # the header and its copy at the end are 64 bytes each
    for index in range(1, count, 2):
        data[64 + index * record + record // 2] ^= 0xFF
    damaged.write_bytes(bytes(data))

    def read(index):
        try:
            f[index].bgra()
            return None
        except kzd.Error as e:
            return str(e)

    with kzd.open(damaged) as f:
        with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
            messages = list(pool.map(read, list(range(count)) * 4))
    for n, message in enumerate(messages):
        index = n % count
        if index % 2 == 0:
            assert message is None
        else:
            assert f"frame {index}: the planes are damaged" in message
