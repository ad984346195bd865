# SPDX-License-Identifier: MIT
# The example image's settings, read by the Makefile beside this file: the
# two headers' values (as quarnel takes them), and the files it is made of.
TITLE := MY GAME
BENT_PATTERN := FF 81 81 FF
KEYMAP_A := 01 02 04 08
KEYMAP_B := 10 20 40 80
SHEET := sprites.png
WORDS := program.words
