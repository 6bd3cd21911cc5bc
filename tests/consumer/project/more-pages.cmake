# A second page through the function's other keywords: the extended mode
# with values and flags from DEFINES, run in another folder (where the
# source's include is found), under its own target, in section 7, with an
# include that the build makes (DEPENDS: the first build has no
# dependency file to find it in).
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/generated.texi
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/generated.texi.in
          ${CMAKE_CURRENT_BINARY_DIR}/generated/generated.texi
  DEPENDS doc/generated.texi.in)
manfill_add_page(
  OUTPUT pages/prog-ext.7
  TEMPLATE doc/ext.man.in
  SOURCE doc/ext.texi
  EXTENDED
  DEFINES "EDITION third edition" FLAG
  INCLUDE_DIRS ${CMAKE_CURRENT_BINARY_DIR}/generated
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/generated/generated.texi
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/doc/parts
  TARGET ext-page
  INSTALL SECTION 7)
