#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs a raw pattern file the way lumbrisoke does, in plain Python: of each
block of 56 records of 11 bytes the first 49 become one byte each, dot bytes 3
to 10 into bits 7 to 0, a bit set for every dot byte that is not 0.

usage: lumbrisoke.py INPUT OUTPUT
"""
import sys

RECORD, PACKED, BLOCK = 11, 49, 56 * 11

with open(sys.argv[1], "rb") as f:
    raw = f.read()
packed = bytearray()
for block in range(0, len(raw), BLOCK):
    end = min(block + PACKED * RECORD, len(raw) - RECORD + 1)
    for record in range(block, end, RECORD):
        byte = 0
        for dot in raw[record + 3:record + RECORD]:
            byte = byte << 1 | (dot != 0)
        packed.append(byte)
with open(sys.argv[2], "wb") as f:
    f.write(packed)
