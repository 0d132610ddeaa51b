# Writes a text file of the Windows zip with CR LF line ends.
#
#   cmake -DINPUT=FILE -DOUTPUT=FILE [-DGROFF=PROGRAM] -P dos_text.cmake
#
# With GROFF, INPUT is a manual page and is first rendered as the manual of
# the Windows program: with the number register "windows" set to 1, which
# makes the page take its Windows words where they differ from the Linux
# ones, continuous, and as plain ASCII text (no overstruck bold or
# underline and no escape sequences), so that Notepad shows it as a
# terminal shows "man". The page header, which names the manual section
# ("BOMREPORT(1)"), is left out, and so is the section at the end of the
# footer: an .exe has none.
if(GROFF)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C GROFF_NO_SGR=1
            ${GROFF} -man -Tascii -rcR=1 -rwindows=1 -P-c -P-b -P-u -P-o ${INPUT}
    OUTPUT_VARIABLE text RESULT_VARIABLE rendered ERROR_VARIABLE messages)
  if(NOT rendered EQUAL 0 OR NOT messages STREQUAL "")
    message(FATAL_ERROR "groff could not render ${INPUT}: ${messages}")
  endif()
  string(REGEX REPLACE "^[A-Z]+\\([0-9]\\)[^\n]*\n\n*" "" text "${text}")
  string(REGEX REPLACE " +[A-Z]+\\([0-9]\\)\n$" "\n" text "${text}")
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
