# Writes the STRINGTABLE resources of the Windows programs from src/text/res/string_table.cpp, so
# that the texts LoadStringW finds are the table's letter for letter and can never drift from it.
#   cmake -DTABLE=.../string_table.cpp -DOUTPUT=.../string_table.rc -P string-table-rc.cmake
#
# Each entry of the table is `{ID, "piece" "piece"...},`; the pieces are C string literals whose
# only escapes are \r, \n, \" and \\. A resource compiler reads the same escapes, except that a
# quote inside a text is written twice.
cmake_minimum_required(VERSION 3.25)

file(READ "${TABLE}" source)
# CMake lists split at ';': keep the texts' own semicolons out of the way.
string(REPLACE ";" "<semicolon>" source "${source}")
string(REGEX MATCHALL "{[0-9]+, (\"([^\"\\\\]|\\\\.)*\"[ \t\r\n]*)+}" entries "${source}")
list(LENGTH entries count)
if(NOT count EQUAL 34)
    message(FATAL_ERROR "${TABLE}: ${count} entries read, the table holds 34")
endif()

set(chinese "")
set(english "")
foreach(entry IN LISTS entries)
    string(REGEX MATCH "^{([0-9]+)," _ "${entry}")
    set(id ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "\"([^\"\\\\]|\\\\.)*\"" pieces "${entry}")
    set(text "")
    foreach(piece IN LISTS pieces)
        string(REGEX REPLACE "^\"(.*)\"$" "\\1" piece "${piece}")
        string(APPEND text "${piece}")
    endforeach()
    string(REPLACE "\\\"" "\"\"" text "${text}")
    string(REPLACE "<semicolon>" ";" text "${text}")
    if(id GREATER_EQUAL 238)
        string(APPEND english "    ${id} \"${text}\"\n")
    else()
        string(APPEND chinese "    ${id} \"${text}\"\n")
    endif()
endforeach()

file(WRITE "${OUTPUT}.new"
"// Generated from src/text/res/string_table.cpp by cmake/string-table-rc.cmake; do not edit.
#pragma code_page(65001)

LANGUAGE 0x04, 0x02
STRINGTABLE
BEGIN
${chinese}END

LANGUAGE 0x09, 0x01
STRINGTABLE
BEGIN
${english}END
")
# Rewritten only when it changes, so that a new configure does not rebuild every program.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
