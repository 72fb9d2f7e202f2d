# With INPUT, OUTPUT, NAMESPACE and SYMBOL set, include(embed_bytes.cmake) (or run it with -P and
# -D for each) writes a C++ source that holds the input file's exact bytes as
#   extern const unsigned char <SYMBOL>[];  extern const std::size_t <SYMBOL>_size;
# in namespace <NAMESPACE> (C++20 has no #embed).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# About 16 bytes per line, so the generated file stays readable in a debugger.
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
# Written only when the content changes, so an unchanged list does not rebuild anything.
string(CONCAT content
"// Generated from ${INPUT} by cmake/embed_bytes.cmake; do not edit.\n"
"#include <cstddef>\n\n"
"namespace ${NAMESPACE} {\n\n"
"extern const unsigned char ${SYMBOL}[];\n"
"extern const std::size_t ${SYMBOL}_size;\n"
"const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
"const std::size_t ${SYMBOL}_size = ${size};\n\n"
"}  // namespace ${NAMESPACE}\n")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${content}" @ONLY)
