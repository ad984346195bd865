#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Addresses a program word file the way dravelot does, in plain Python: each
2-byte word (high byte first) becomes a 4-byte record, its address and then
the word, both low byte first. The address is page * 128 + step; the step runs
through a 7-bit shift register with XNOR feedback from bits 6 and 5, and each
time it returns to 0 the page (modulo 256) moves on.

usage: dravelot.py INPUT OUTPUT
"""
import sys

# The addresses of one cycle of 256 pages of 127 words, low byte first.
steps, step = [], 0
while True:
    steps.append(step)
    step = (step << 1 & 0x7F) | (((step >> 6) ^ (step >> 5) ^ 1) & 1)
    if step == 0:
        break
cycle = b"".join((page * 128 + s).to_bytes(2, "little") for page in range(256) for s in steps)

with open(sys.argv[1], "rb") as f:
    words = f.read()
count = len(words) // 2
addresses = (cycle * (count // len(steps) // 256 + 1))[:2 * count]
records = bytearray(4 * count)
records[0::4] = addresses[0::2]
records[1::4] = addresses[1::2]
records[2::4] = words[1:2 * count:2]
records[3::4] = words[0:2 * count:2]
with open(sys.argv[2], "wb") as f:
    f.write(records)
