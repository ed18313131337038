"""Writes the BGRA frames of a raw file (top line first, as kzd write --raw
takes them) through the Python package, each frame read into one numpy
array, as kzd write reads each into its buffer; prints the seconds that
took, from kzd.create to the file closed (the interpreter's start left out).

    write_frames.py FRAMES.bgra WIDTHxHEIGHT OUT.kzd"""

import sys
import time

import numpy

import kzd


def main():
    raw, size, output = sys.argv[1:4]
    width, height = map(int, size.split("x"))
    frame = numpy.empty((height, width, 4), numpy.uint8)
    start = time.perf_counter()
    with open(raw, "rb") as frames, kzd.create(output, width, height, pixels="bgra", overwrite=True) as out:
        while frames.readinto(frame) == frame.nbytes:
            out.write(frame)
    print(f"{time.perf_counter() - start:.6f}")


if __name__ == "__main__":
    main()
