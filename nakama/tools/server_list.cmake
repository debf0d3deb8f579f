# Writes a list quillo-server prints (`quillo-server <FLAG>`, one item a line) as a constant of the
# module, so that both services hold the same list and the client agrees with both: the error
# codes (each with a Korean text in the client), the file kinds never accepted.
# cmake -DSERVER=<quillo-server> -DFLAG=<--error-codes> -DNAME=<ERROR_CODES> -DOUT=<file.ts> -P server_list.cmake
execute_process(COMMAND ${SERVER} ${FLAG} OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR listed STREQUAL "")
  message(FATAL_ERROR "${SERVER} ${FLAG} failed (${status})")
endif()
string(STRIP "${listed}" listed)
string(REPLACE "\n" "',\n    '" quoted "${listed}")
file(WRITE ${OUT} "// Written by nakama/tools/server_list.cmake from `quillo-server ${FLAG}`.\nconst ${NAME}: string[] = [\n    '${quoted}',\n];\n")
