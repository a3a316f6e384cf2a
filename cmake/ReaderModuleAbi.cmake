# Script mode: writes OUT, a C++ source defining quarvel::pdf::kReaderModuleAbi, the SHA-256 of
# the headers listed in HEADERS ("|"-separated), each named relative to SOURCE_DIR. The program
# and the PDF reader module both carry it; the program loads only a module with its own digest.
string(REPLACE "|" ";" headers "${HEADERS}")
list(SORT headers)
set(listing "")
foreach(header IN LISTS headers)
  file(SHA256 "${header}" digest)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${header}")
  string(APPEND listing "${name} ${digest}\n")
endforeach()
string(SHA256 abi "${listing}")
file(WRITE "${OUT}.tmp"
  "// Generated from the interface headers of the PDF reader module; do not edit.\n"
  "namespace quarvel::pdf {\n"
  "extern const char kReaderModuleAbi[];\n"
  "const char kReaderModuleAbi[] = \"${abi}\";\n"
  "}  // namespace quarvel::pdf\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
