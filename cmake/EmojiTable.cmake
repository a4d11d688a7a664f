# Writes the emoji picker's table from the Unicode emoji test file: every fully-qualified
# entry without a skin-tone modifier, in the file's order, with its English name and group.
# Usage: cmake -DINPUT=emoji-test.txt -DOUTPUT=EmojiTable.inc -P EmojiTable.cmake
file(STRINGS ${INPUT} lines ENCODING UTF-8)
set(group -1)
set(out "// Generated from ${INPUT}; do not edit.\n")
foreach(line IN LISTS lines)
    if(line MATCHES "^# group: ")
        math(EXPR group "${group} + 1")
        continue()
    endif()
    if(NOT line MATCHES "; fully-qualified +# ([^ ]+) E[0-9.]+ (.*)$")
        continue()
    endif()
    set(emoji "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # Skin tones are variants of a picture already in the grid.
    if(line MATCHES "1F3F[B-F]")
        continue()
    endif()
    string(APPEND out "{\"${emoji}\", R\"~(${name})~\", ${group}},\n")
endforeach()
file(WRITE ${OUTPUT}.new "${out}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
