# A second page through the function's other keywords: the extended mode
# with values and flags from DEFINES, run in another folder (where the
# source's include is found), under its own target, in section 7.
manfill_add_page(
  OUTPUT pages/prog-ext.7
  TEMPLATE doc/ext.man.in
  SOURCE doc/ext.texi
  EXTENDED
  DEFINES "EDITION third edition" FLAG
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/doc/parts
  TARGET ext-page
  INSTALL SECTION 7)
