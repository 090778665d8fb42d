# Writes the part of sentrack-cli's manual page that help2man cannot find in
# the program's own --help: a COMMANDS section with the English help of every
# command (and of each operation of reg), as help2man's --include reads it.
#   cmake -DCLI=path/to/sentrack-cli -DOUT=file -P ManCommands.cmake

# The --help of a command ("" for the program itself), in English.
function(command_help out)
  execute_process(COMMAND ${CLI} --lang=en ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} --help ended with ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names listed in the "Commands:" section of a help.
function(listed_commands out)
  command_help(text ${ARGN})
  # Lines of the section: from "Commands:" to the first empty line.
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line STREQUAL "Commands:")
      set(inside TRUE)
    elseif(inside AND line STREQUAL "")
      break()
    elseif(inside AND line MATCHES "^  ([a-z][a-z-]*)( |$)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# A help as roff text shown as it stands: backslashes escaped, and a line
# that would begin a roff request or a help2man section or placement
# ("[NAME]", "/pattern/") guarded.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'[/])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

listed_commands(commands)
if(NOT commands)
  message(FATAL_ERROR "${CLI} --help lists no commands")
endif()
set(page "[COMMANDS]\nEach command takes its own options after its name.\n")
foreach(command IN LISTS commands)
  set(entries ${command})
  if(command STREQUAL "reg")
    listed_commands(operations reg)
    foreach(operation IN LISTS operations)
      list(APPEND entries "reg ${operation}")
    endforeach()
  endif()
  foreach(entry IN LISTS entries)
    separate_arguments(words UNIX_COMMAND "${entry}")
    command_help(text ${words})
    as_roff(text "${text}")
    string(APPEND page ".SS \"sentrack-cli ${entry}\"\n.nf\n${text}.fi\n")
  endforeach()
endforeach()
file(WRITE ${OUT} "${page}")
