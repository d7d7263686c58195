# Renders a manual page as plain ASCII text with CR LF line ends, for readers without man (the
# Windows package): no overstriking, no escape sequences, nothing but printable text.
# Run with -DGROFF=... -DPAGE=... -DOUTPUT=... -P render_manual.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status}):\n${errors}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
