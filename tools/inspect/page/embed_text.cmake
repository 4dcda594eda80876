# Writes a header that holds text files as C++ character arrays, so that the
# page's markup and script are edited as ordinary files.
# cmake -DOUTPUT=header.h -DNAMES=kA,kB -DINPUTS=a.html,b.js -P embed_text.cmake
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" INPUTS "${INPUTS}")
file(WRITE "${OUTPUT}.tmp" "#pragma once\n// Generated from tools/inspect/page by embed_text.cmake.\n\nnamespace stripconv::inspect {\n")
foreach(name input IN ZIP_LISTS NAMES INPUTS)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(APPEND "${OUTPUT}.tmp" "inline constexpr char ${name}[] = {${bytes} 0};\n")
endforeach()
file(APPEND "${OUTPUT}.tmp" "}  // namespace stripconv::inspect\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
