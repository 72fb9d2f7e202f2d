#!/usr/bin/env python3
"""Checks the texts written for single-precision frame rates. Each line of the file holds the
float's bits in hexadecimal and the text written for it. Every text must be a JSON number that,
read as a double and rounded to single precision, gives the same bits, and must have no more
significant digits than the shortest such text. Prints "ok N" or the first problem."""
import json
import struct
import sys


def single_bits(number):
    try:
        return struct.unpack("<I", struct.pack("<f", number))[0]
    except OverflowError:  # beyond the single-precision range
        return None


def significant_digits(text):
    mantissa = text.lstrip("-").split("e")[0].replace(".", "")
    return len(mantissa.strip("0")) or 1


def shortest_digits(bits):
    value = struct.unpack("<f", struct.pack("<I", bits))[0]
    for digits in range(1, 18):
        if single_bits(float(f"{value:.{digits - 1}e}")) == bits:
            return digits
    raise ValueError(f"{bits:08x} has no decimal form")


def main():
    count = 0
    with open(sys.argv[1], encoding="utf-8") as lines:
        for line in lines:
            hex_bits, text = line.split()
            bits = int(hex_bits, 16)
            number = json.loads(text)
            if not isinstance(number, float):
                print(f"{text}: not written as a JSON number with a fraction or exponent")
                return 1
            if single_bits(number) != bits:
                print(f"{text}: reads back as {single_bits(number)}, not {hex_bits}")
                return 1
            if significant_digits(text) > shortest_digits(bits):
                print(f"{text}: {shortest_digits(bits)} digits would do for {hex_bits}")
                return 1
            count += 1
    print(f"ok {count}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
