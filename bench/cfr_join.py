#!/usr/bin/env python3
"""The kernel's own limit for a join, the benchmark's reference: copy_file_range() with no
chunking, the first input whole and every later one from its byte 32 on. Prints "seconds S",
the time of the join alone: the interpreter's start (a third of a second on a loaded machine)
is no part of the limit.

    cfr_join.py OUTPUT INPUT...
"""
import os
import sys
import time


def main() -> None:
    output_path, *inputs = sys.argv[1:]
    start = time.monotonic()
    output = os.open(output_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    for index, path in enumerate(inputs):
        source = os.open(path, os.O_RDONLY)
        offset = 0 if index == 0 else 32
        size = os.fstat(source).st_size
        while offset < size:
            copied = os.copy_file_range(source, output, size - offset, offset)
            if copied == 0:
                break
            offset += copied
        os.close(source)
    os.close(output)
    print(f"seconds {time.monotonic() - start:.3f}")


if __name__ == "__main__":
    main()
