"""Reads every frame of a KZD file into numpy, verified, and prints the sum
of the first byte of every frame, so that no read can be skipped, then the
seconds the reading took (the file open and the interpreter's start left
out).

    read_frames.py FILE.kzd [--format uyvy|bgra] [--reuse]

--reuse reads every frame into one array (out=) instead of a new one each."""

import argparse
import time

import kzd


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--format", choices=["uyvy", "bgra"], default="uyvy")
    parser.add_argument("--reuse", action="store_true")
    args = parser.parse_args()
    total = 0
    with kzd.open(args.file) as f:
        out = getattr(f[0], args.format)() if args.reuse else None
        start = time.perf_counter()
        for frame in f:
            total += int(getattr(frame, args.format)(out=out).flat[0])
        seconds = time.perf_counter() - start
    print(total)
    print(f"{seconds:.6f}")


if __name__ == "__main__":
    main()
