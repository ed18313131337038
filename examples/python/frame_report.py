#!/usr/bin/python3
"""Prints every frame's tag and mean luma, and writes one frame to PNG.

    frame_report.py FILE.kzd [--png OUT.png] [--frame N]

The PNG is frame N (default 0, negative from the end) in the colours of
kzd's PNG export, written with numpy, zlib and struct alone. An existing
OUT.png is not replaced. Exit 1 when the file or a frame cannot be read."""

import argparse
import struct
import sys
import zlib

import numpy

import kzd


def mean_luma(frame):
    """The mean of the frame's Y samples, 16 (black) to 235 (white)."""
    uyvy = frame.uyvy()
    return float(uyvy[:, 1::2][:, : frame.file.width].mean())


def png_bytes(rgba):
    """An 8-bit RGBA PNG of `rgba` ((height, width, 4), uint8)."""
    height, width, _ = rgba.shape

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    # Every line starts with filter type 0: its bytes as they are.
    lines = numpy.zeros((height, 1 + 4 * width), dtype=numpy.uint8)
    lines[:, 1:] = rgba.reshape(height, 4 * width)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(lines.tobytes(), 6))
            + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--png", help="write frame --frame to this PNG file")
    parser.add_argument("--frame", type=int, default=0)
    args = parser.parse_args()
    try:
        with kzd.open(args.file) as f:
            print(f"{args.file}: {f.width}x{f.height}, {len(f)} frames at {f.rate} frames a second")
            for frame in f:
                print(f"frame {frame.index}: tag {frame.tag}, mean luma {mean_luma(frame):.2f}")
            if args.png:
                rgba = f[args.frame].rgba()
                with open(args.png, "xb") as out:  # "x": never over a file that is there
                    out.write(png_bytes(rgba))
                print(f"frame {args.frame} written to {args.png}")
    except (kzd.Error, OSError, IndexError) as error:
        print(f"frame_report: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
