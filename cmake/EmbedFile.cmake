# cmake -DINPUT=FILE -DOUTPUT=OUT.cpp -DSYMBOL=NAME -P EmbedFile.cmake
# Writes FILE's bytes as `extern const std::span<const unsigned char> NAME`.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(text "// Generated from ${INPUT}. Do not edit.\n#include <span>\nnamespace kelvo::config {\nnamespace { const unsigned char data[] = {${bytes}}; }\nextern const std::span<const unsigned char> ${SYMBOL}(data, sizeof data);\n}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
