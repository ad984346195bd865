#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the worked example's input files and the outputs the tools must give.

The inputs are a small raw pattern file (two full pattern blocks and the start of
a third) and a small program word file (300 words, so the addresses cross two
page boundaries, plus one stray byte).  The expected outputs are computed here
from the file formats alone, without running any of the tools:

  ptn777hdr.bin, bin777hdr.bin   quarnel -b "FF 81 81 FF" -A "01 02 04 08"
                                         -B "10 20 40 80" "MY GAME"
  sprites.packed                 lumbrisoke sprites.raw sprites.packed
  program.records                dravelot program.words program.records

Standard library only and fully deterministic: running it again gives the same
bytes.  Usage: make_examples.py [DIR]  (default: the directory of this script).
"""

import pathlib
import sys

# --- Header files -----------------------------------------------------------

PATTERN_MAGIC = b"*CassetteVision*0000"
PROGRAM_MAGIC = b"_CassetteVision_0001"
TITLE_WIDTH = 216

# The quarnel command line of the example, already decoded.
BENT_PATTERN = bytes([0xFF, 0x81, 0x81, 0xFF])
KEYMAP_A = bytes([0x01, 0x02, 0x04, 0x08])
KEYMAP_B = bytes([0x10, 0x20, 0x40, 0x80])
TITLE = b"MY GAME"


def overlay(field: bytes, value: bytes) -> bytes:
    """A given value replaces the start of its field; the rest keeps its default."""
    assert 1 <= len(value) <= len(field)
    return value + field[len(value):]


def pattern_header(bent: bytes) -> bytes:
    image = (PATTERN_MAGIC
             + bytes(12)
             + overlay(bytes([0xFF]) + bytes(15), bent))
    assert len(image) == 48
    return image


def program_header(keymap_a: bytes, keymap_b: bytes, title: bytes) -> bytes:
    assert len(title) <= TITLE_WIDTH
    image = (PROGRAM_MAGIC
             + bytes(4)
             + overlay(bytes(8), keymap_a)
             + overlay(bytes([0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00]), keymap_b)
             + title + bytes(TITLE_WIDTH - len(title)))
    assert len(image) == 256
    return image


# --- Raw and packed pattern files ------------------------------------------

RECORD_SIZE = 11
RECORDS_PER_BLOCK = 56
CONVERTED_PER_BLOCK = 49
BLOCK_SIZE = RECORD_SIZE * RECORDS_PER_BLOCK   # 616

# Eight-dot rows of two little pictures, '#' a set dot.
INVADER = ["..#..#..", "...##...", "..####..", ".##..##.",
           "########", "#.####.#", "#.#..#.#", "...##..."]
BALL = ["..####..", ".######.", "##.#####", "##.#####",
        "########", "########", ".######.", "..####.."]
STRIPES = ["#.#.#.#.", ".#.#.#.#", "##..##.."]

# A set dot may be stored as any non-zero byte; the file uses several.
SET_DOT_VALUES = [0x01, 0xFF, 0x30, 0x80, 0x7F]


def raw_record(block: int, index: int, row: str) -> bytes:
    # Bytes 0 to 2 are not dots; fill them with something visible but unused.
    head = bytes([block, index, 0xA5])
    dots = bytes(SET_DOT_VALUES[(index + d) % len(SET_DOT_VALUES)] if c == "#" else 0
                 for d, c in enumerate(row))
    return head + dots


def sprites_raw() -> bytes:
    data = bytearray()
    for block, picture in enumerate([INVADER, BALL]):
        for index in range(RECORDS_PER_BLOCK):
            if index < CONVERTED_PER_BLOCK:
                data += raw_record(block, index, picture[index % len(picture)])
            else:
                # The last 7 records of a block are never converted; if they
                # were, these all-set dots would show up as FF bytes.
                data += bytes([0xEE]) * RECORD_SIZE
    for index, row in enumerate(STRIPES):
        data += raw_record(2, index, row)
    data += bytes([0x01, 0x01, 0x01, 0x01, 0x01])   # a partial record: dropped
    return bytes(data)


def pack_record(record: bytes) -> int:
    """Dot bytes 3 to 10 become bits 7 to 0; any non-zero byte is a set dot."""
    value = 0
    for dot in record[3:11]:
        value = (value << 1) | (1 if dot != 0 else 0)
    return value


def packed_patterns(raw: bytes) -> bytes:
    out = bytearray()
    for block_start in range(0, len(raw), BLOCK_SIZE):
        for index in range(CONVERTED_PER_BLOCK):
            start = block_start + index * RECORD_SIZE
            record = raw[start:start + RECORD_SIZE]
            if len(record) < RECORD_SIZE:
                return bytes(out)
            out.append(pack_record(record))
    return bytes(out)


# --- Program word and program record files ----------------------------------

WORD_COUNT = 300
WORDS_PER_PAGE = 127


def program_words() -> bytes:
    # Word n is C000 + n, high byte first, so each record shows its word number.
    data = bytearray()
    for n in range(WORD_COUNT):
        word = 0xC000 + n
        data += bytes([word >> 8, word & 0xFF])
    data.append(0x99)   # a stray byte at the end is not a word: dropped
    return bytes(data)


def next_step(step: int) -> int:
    """7-bit shift register, XNOR feedback from bits 6 and 5 (x^7 + x^6 + 1)."""
    feedback = 1 if ((step >> 6) & 1) == ((step >> 5) & 1) else 0
    return ((step << 1) & 0x7F) | feedback


def program_records(words: bytes) -> bytes:
    out = bytearray()
    step, page = 0, 0
    for i in range(len(words) // 2):
        high, low = words[2 * i], words[2 * i + 1]
        address = page * 128 + step
        out += bytes([address & 0xFF, address >> 8, low, high])
        step = next_step(step)
        if step == 0:
            page = (page + 1) % 256
    return bytes(out)


# --- Self-checks against the documented examples ------------------------------

def self_check() -> None:
    assert pack_record(bytes([0xFF] * 3 + [0x01, 0, 0, 0, 0, 0, 0, 0xFF])) == 0x81
    assert pack_record(bytes([0xFF] * 3 + [0] * 8)) == 0x00
    assert pack_record(bytes(3) + bytes([0x30, 0, 0x30, 0, 0, 0, 0, 0])) == 0xA0
    assert len(packed_patterns(bytes(15))) == 1
    for length, expected in [(539, 49), (600, 49), (616, 49), (627, 50), (1232, 98)]:
        assert len(packed_patterns(bytes(length))) == expected

    sequence = [0]
    while True:
        sequence.append(next_step(sequence[-1]))
        if sequence[-1] == 0:
            break
    assert sequence[:20] == [0, 1, 3, 7, 15, 31, 63, 126, 125, 123, 119, 111,
                             95, 62, 124, 121, 115, 103, 79, 30]
    assert sequence[-11:] == [26, 53, 106, 85, 42, 84, 40, 80, 32, 64, 0]
    assert sorted(sequence[:-1]) == list(range(WORDS_PER_PAGE))
    assert next_step(127) == 127

    assert program_records(bytes([0x12, 0x34, 0x56, 0x78])) == \
        bytes([0x00, 0x00, 0x34, 0x12, 0x01, 0x00, 0x78, 0x56])
    records = program_records(bytes(2 * 255))
    for number, address in [(3, 3), (127, 64), (128, 128), (255, 256)]:
        assert records[4 * (number - 1):4 * (number - 1) + 2] == address.to_bytes(2, "little")


def main() -> int:
    if len(sys.argv) > 2:
        sys.stderr.write("usage: make_examples.py [DIR]\n")
        return 2
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) == 2 else pathlib.Path(__file__).parent
    self_check()

    raw = sprites_raw()
    words = program_words()
    files = {
        "sprites.raw": raw,
        "program.words": words,
        "expected/ptn777hdr.bin": pattern_header(BENT_PATTERN),
        "expected/bin777hdr.bin": program_header(KEYMAP_A, KEYMAP_B, TITLE),
        "expected/sprites.packed": packed_patterns(raw),
        "expected/program.records": program_records(words),
    }
    for name, data in files.items():
        path = out_dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{path}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
