# SPDX-License-Identifier: MIT
# Writes OUTPUT, a C++ source that holds the page's three files as strings, each as a
# raw string literal whose delimiter the files do not hold.
foreach(part html js css)
  file(READ ${PAGE_DIR}/studio.${part} text_${part})
  string(FIND "${text_${part}}" ")studio_page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "studio.${part} holds the raw string's delimiter")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "// SPDX-License-Identifier: MIT\n// Made by embed_page.cmake from page/: edit those.\n"
  "#include \"studio_page.h\"\nnamespace brennock {\n"
  "const char* const StudioPageHtml = R\"studio_page(${text_html})studio_page\";\n"
  "const char* const StudioPageScript = R\"studio_page(${text_js})studio_page\";\n"
  "const char* const StudioPageStyle = R\"studio_page(${text_css})studio_page\";\n"
  "}  // namespace brennock\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
