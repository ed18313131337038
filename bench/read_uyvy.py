"""Reads every frame of a KZD file as UYVY into numpy, verified, and prints
the sum of the first byte of every frame so that no read can be skipped.

    read_uyvy.py FILE.kzd [--reuse]

--reuse reads every frame into one array (out=) instead of a new one each."""

import sys

import numpy

import kzd


def main():
    path, reuse = sys.argv[1], "--reuse" in sys.argv[2:]
    total = 0
    with kzd.open(path) as f:
        out = numpy.empty((f.height, f[0].uyvy().shape[1]), dtype=numpy.uint8) if reuse else None
        for frame in f:
            total += int(frame.uyvy(out=out)[0, 0])
    print(total)


if __name__ == "__main__":
    main()
