# SPDX-License-Identifier: MIT
# Runs the worked example of README.md with the built tools in a fresh
# directory, on copies of the example inputs, and checks that every output
# holds exactly the expected bytes; then cvinspect shows the two headers,
# checks the records and recovers the words from them, which must be the
# input's words. Nothing is written below EXAMPLES_DIR.
#
#   cmake -DQUARNEL=... -DLUMBRISOKE=... -DDRAVELOT=... -DCVINSPECT=... -DEXAMPLES_DIR=...
#         -DWORK_DIR=... [-DEMULATOR=...] -P run_example.cmake
#
# EMULATOR, when set, starts each tool (wine for a Windows cross build).
#
# With README, the blocks of README.md's "First use" and "Worked example"
# run instead, as written, each twice with bash -e, as a user would run them:
# in a copy of the checkout (README.md, examples/, and build/release/bin
# standing for TOOLS_DIR, the folder of the built tools), with TMPDIR in
# WORK_DIR. Each run must exit with 0, write nothing on standard error, show
# every line the block echoes, make a new folder of its own, and leave the
# copy of the checkout as it was.
#
#   cmake -DREADME=README.md -DBASH=... -DTOOLS_DIR=... -DEXAMPLES_DIR=...
#         -DWORK_DIR=... -P run_example.cmake
cmake_minimum_required(VERSION 3.25)

# The first shell block under the heading "## HEADING" of the README, before
# the next heading.
function(readme_block heading out)
  file(READ "${README}" text)
  string(FIND "${text}" "\n## ${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README} has no heading '## ${heading}'")
  endif()
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n## " next)
  if(NOT next EQUAL -1)
    string(SUBSTRING "${text}" 0 ${next} text)
  endif()
  string(FIND "${text}" "\n```sh\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${README}: no ```sh block under '## ${heading}'")
  endif()
  math(EXPR start "${start} + 7")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()

# The regular expressions of the lines that the echoes of BLOCK print, one
# for each: in a loop "for f in A B; do", an echo of "$f: ..." prints one
# line for each of A and B; any other variable stands for any text.
function(echo_patterns block out)
  set(patterns "")
  # (The ";" of "; do" is left out of the match, which would split the list.)
  string(REGEX MATCHALL "for [A-Za-z_][A-Za-z_0-9]* in [^;\n]*" loops "${block}")
  foreach(loop IN LISTS loops)
    string(REGEX REPLACE "^for ([A-Za-z_0-9]+) in (.*)$" "\\1" var "${loop}")
    string(REGEX REPLACE "^for ([A-Za-z_0-9]+) in (.*)$" "\\2" items "${loop}")
    separate_arguments(items_of_${var} UNIX_COMMAND "${items}")
  endforeach()
  string(REGEX MATCHALL "echo \"[^\"]*\"" echoes "${block}")
  foreach(echo IN LISTS echoes)
    string(REGEX REPLACE "^echo \"(.*)\"$" "\\1" line "${echo}")
    set(lines "${line}")
    string(REGEX MATCH "[$][{]?([A-Za-z_][A-Za-z_0-9]*)" used "${line}")
    if(used AND DEFINED items_of_${CMAKE_MATCH_1})
      set(var ${CMAKE_MATCH_1})
      set(lines "")
      foreach(item IN LISTS items_of_${var})
        string(REGEX REPLACE "[$][{]?${var}[}]?([^A-Za-z_0-9]|$)" "${item}\\1" one "${line}")
        list(APPEND lines "${one}")
      endforeach()
    endif()
    foreach(one IN LISTS lines)
      string(REGEX REPLACE "[$][{]?[A-Za-z_][A-Za-z_0-9]*[}]?" "@VAR@" pattern "${one}")
      foreach(special "\\" "." "*" "+" "?" "[" "]" "(" ")" "|" "^" "$")
        string(REPLACE "${special}" "\\${special}" pattern "${pattern}")
      endforeach()
      string(REPLACE "@VAR@" "[^\n]+" pattern "${pattern}")
      list(APPEND patterns "${pattern}")
    endforeach()
  endforeach()
  set(${out} "${patterns}" PARENT_SCOPE)
endfunction()

# Every file and folder below DIR, as a sorted list, each file with a hash of
# its bytes, so that a file written over shows as well as a new one.
function(list_tree dir out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
  list(SORT entries)
  set(tree "")
  foreach(entry IN LISTS entries)
    if(NOT IS_DIRECTORY "${dir}/${entry}")
      file(SHA256 "${dir}/${entry}" hash)
      string(APPEND entry " ${hash}")
    endif()
    list(APPEND tree "${entry}")
  endforeach()
  set(${out} "${tree}" PARENT_SCOPE)
endfunction()

# Runs the block under "## HEADING" once, as its run number RUN.
function(run_readme_block heading run)
  readme_block("${heading}" block)
  string(MAKE_C_IDENTIFIER "${heading}" name)
  set(script "${WORK_DIR}/${name}.sh")
  file(WRITE "${script}" "${block}")
  set(checkout "${WORK_DIR}/checkout")
  list_tree("${checkout}" before)
  file(GLOB folders_before LIST_DIRECTORIES true "${WORK_DIR}/tmp/*")
  execute_process(COMMAND "${BASH}" -e "${script}"
    WORKING_DIRECTORY "${checkout}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  set(where "README.md, ${heading}, run ${run}")
  if(NOT status STREQUAL "0" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${where}: exit status ${status}, standard error:\n${err}\nstandard output:\n${out}")
  endif()
  # Each confirmation the block echoes.
  echo_patterns("${block}" patterns)
  foreach(pattern IN LISTS patterns)
    if(NOT "\n${out}" MATCHES "\n${pattern}\n")
      message(FATAL_ERROR "${where}: no line matching '${pattern}' in its output:\n${out}")
    endif()
  endforeach()
  list_tree("${checkout}" after)
  if(NOT before STREQUAL after)
    foreach(entry IN LISTS before after)
      if(NOT entry IN_LIST before OR NOT entry IN_LIST after)
        list(APPEND changed "${entry}")
      endif()
    endforeach()
    list(JOIN changed "\n  " changed)
    message(FATAL_ERROR "${where}: the checkout changed:\n  ${changed}")
  endif()
  file(GLOB folders_after LIST_DIRECTORIES true "${WORK_DIR}/tmp/*")
  list(LENGTH folders_before had)
  list(LENGTH folders_after has)
  math(EXPR had_one_more "${had} + 1")
  if(NOT has EQUAL had_one_more)
    message(FATAL_ERROR "${where}: ran in no new folder of its own (${had} folders before, ${has} after)")
  endif()
  message(STATUS "${where}: every command succeeded")
endfunction()

if(DEFINED README)
  foreach(var BASH TOOLS_DIR EXAMPLES_DIR WORK_DIR)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "run_example.cmake with README needs -D${var}=...")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}/tmp" "${WORK_DIR}/checkout/build/release")
  file(COPY "${README}" "${EXAMPLES_DIR}" DESTINATION "${WORK_DIR}/checkout")
  file(CREATE_LINK "${TOOLS_DIR}" "${WORK_DIR}/checkout/build/release/bin" SYMBOLIC)
  set(ENV{TMPDIR} "${WORK_DIR}/tmp")
  foreach(run 1 2)
    run_readme_block("First use" ${run})
    run_readme_block("Worked example" ${run})
  endforeach()
  return()
endif()

foreach(var QUARNEL LUMBRISOKE DRAVELOT CVINSPECT EXAMPLES_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_example.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
# The tools work on copies of the inputs: a faulty tool that wrote to its
# input would otherwise spoil the checkout's example files for every later run.
file(COPY "${EXAMPLES_DIR}/sprites.raw" "${EXAMPLES_DIR}/program.words"
  DESTINATION "${WORK_DIR}/inputs")

# Runs one step in the work directory: it must exit with 0 and print nothing.
# With SHOWS, what it writes on standard output must hold each of the lines
# that follow (and nothing on standard error).
function(run_step)
  cmake_parse_arguments(ARG "" "" "SHOWS" ${ARGV})
  set(shows "${ARG_SHOWS}")
  set(ARGV "${ARG_UNPARSED_ARGUMENTS}")
  execute_process(COMMAND ${EMULATOR} ${ARGV}
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  set(shown "")
  foreach(arg IN LISTS ARGV)
    if(arg MATCHES " ")
      set(arg "\"${arg}\"")
    endif()
    string(APPEND shown " ${arg}")
  endforeach()
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${shown}\n  exit status ${status}, standard error: ${err}")
  endif()
  if(shows)
    foreach(line IN LISTS shows)
      string(FIND "${out}" "${line}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${shown}\n  did not show the line '${line}':\n${out}")
      endif()
    endforeach()
    set(out "")
  endif()
  if(NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${shown}\n  printed something:\n  stdout: ${out}\n  stderr: ${err}")
  endif()
endfunction()

run_step("${QUARNEL}" -b "FF 81 81 FF" -A "01 02 04 08" -B "10 20 40 80" "MY GAME")
run_step("${LUMBRISOKE}" inputs/sprites.raw sprites.packed)
run_step("${DRAVELOT}" inputs/program.words program.records)
# The patterns as a picture and back: the picture imports to a raw file that
# packs to the same bytes, and the packed file draws the same picture.
run_step("${CVINSPECT}" render --as raw inputs/sprites.raw sprites.png)
run_step("${CVINSPECT}" import sprites.png sprites-again.raw)
run_step("${LUMBRISOKE}" sprites-again.raw sprites-again.packed)
run_step("${CVINSPECT}" render --as packed sprites.packed sprites-packed.png)

set(failed FALSE)
# Each output and the file it must equal: the expected ones, and for the
# picture's round trip the files made above.
set(pairs
  ptn777hdr.bin "${EXAMPLES_DIR}/expected/ptn777hdr.bin"
  bin777hdr.bin "${EXAMPLES_DIR}/expected/bin777hdr.bin"
  sprites.packed "${EXAMPLES_DIR}/expected/sprites.packed"
  program.records "${EXAMPLES_DIR}/expected/program.records"
  sprites-again.packed "${EXAMPLES_DIR}/expected/sprites.packed"
  sprites-packed.png "${WORK_DIR}/sprites.png")
while(pairs)
  list(POP_FRONT pairs name expected)
  set(actual "${WORK_DIR}/${name}")
  if(NOT EXISTS "${actual}")
    message(SEND_ERROR "${name}: not written")
    set(failed TRUE)
    continue()
  endif()
  file(READ "${actual}" actual_hex HEX)
  file(READ "${expected}" expected_hex HEX)
  if(NOT actual_hex STREQUAL expected_hex)
    string(LENGTH "${actual_hex}" actual_len)
    string(LENGTH "${expected_hex}" expected_len)
    math(EXPR actual_len "${actual_len} / 2")
    math(EXPR expected_len "${expected_len} / 2")
    # Find the first byte that differs, for a readable report.
    set(offset 0)
    while(offset LESS actual_len AND offset LESS expected_len)
      math(EXPR at "${offset} * 2")
      string(SUBSTRING "${actual_hex}" ${at} 2 a)
      string(SUBSTRING "${expected_hex}" ${at} 2 e)
      if(NOT a STREQUAL e)
        break()
      endif()
      math(EXPR offset "${offset} + 1")
    endwhile()
    message(SEND_ERROR "${name}: ${actual_len} bytes, expected ${expected_len}; "
      "first difference at byte ${offset}")
    set(failed TRUE)
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "the worked example's outputs differ from examples/expected/ or from each other")
endif()
message(STATUS "worked example: all six outputs match")

# Read back: the headers shown, the records sound, and their words those of
# the input (its 300 whole words; dravelot drops the stray last byte).
run_step("${CVINSPECT}" show ptn777hdr.bin bin777hdr.bin SHOWS
  "ptn777hdr.bin: pattern header (48 bytes)"
  "   32  bent pattern  FF 81 81 FF 00 00 00 00 00 00 00 00 00 00 00 00  (given)"
  "bin777hdr.bin: program header (256 bytes)"
  "   32  KeyMapB       10 20 40 80 04 02 01 00  (given)"
  "       title: 7 bytes \"MY GAME\"")
run_step("${CVINSPECT}" check --as records program.records)
run_step("${CVINSPECT}" words program.records program.recovered)
file(READ "${WORK_DIR}/program.recovered" recovered_hex HEX)
file(READ "${WORK_DIR}/inputs/program.words" words_hex HEX LIMIT 600)
if(NOT recovered_hex STREQUAL words_hex)
  message(FATAL_ERROR "cvinspect words: program.recovered is not the input's 300 words")
endif()
message(STATUS "worked example: cvinspect shows the headers, finds the records sound "
  "and recovers the 300 words")
