# manfill_add_page: makes a man page with manfill in the build.
#
#   manfill_add_page(OUTPUT page TEMPLATE template SOURCE source
#                    [EXTENDED] [INCLUDE_DIRS dir...] [DEFINES NAME|"NAME VALUE"...]
#                    [WORKING_DIRECTORY dir] [TARGET name] [DEPENDS file|target...]
#                    [INSTALL [SECTION n]])
#
# Runs manfill::manfill on TEMPLATE and SOURCE with -o and --depfile, so
# that the page is made again when the template, the source or any file
# the source includes changes (Ninja and Makefile generators), and is
# replaced only when manfill succeeds.
#
#   OUTPUT             the page; relative to the current binary folder
#   TEMPLATE, SOURCE   relative to the current source folder
#   EXTENDED           --extended: the extended conversion
#   INCLUDE_DIRS       -I DIR for each, in order (relative to the current
#                      source folder): more folders for @include files
#   DEFINES            -D for each: a flag, or "NAME VALUE"
#   WORKING_DIRECTORY  where manfill runs, and so where @include names are
#                      looked up first; by default the folder of SOURCE.
#                      Relative to the current binary folder, as for
#                      add_custom_command
#   TARGET             the target that makes the page as part of "all"
#                      (default: man-<file name of OUTPUT>)
#   DEPENDS            more files or targets made before manfill runs, as
#                      for add_custom_command: a file the manual includes
#                      that the build makes must be named here, since the
#                      first run's dependency file does not exist yet
#   INSTALL            installs the page in ${CMAKE_INSTALL_MANDIR}/man<n>
#                      (share/man/man<n> without GNUInstallDirs), where n
#                      is SECTION, by default the digit that starts the
#                      extension of OUTPUT (prog.1 -> man1, foo.3p -> man3)
#
# An unknown keyword, a single-value keyword without its value, and a
# missing OUTPUT, TEMPLATE or SOURCE stop the configuration with an error.
include_guard(GLOBAL)

# The depfile's paths are transformed for Ninja (they are absolute anyway);
# a function runs with the policies in force where it is defined.
cmake_policy(PUSH)
cmake_policy(SET CMP0116 NEW)

function(manfill_add_page)
  set(flags EXTENDED INSTALL)
  set(one_value OUTPUT TEMPLATE SOURCE WORKING_DIRECTORY TARGET SECTION)
  set(lists INCLUDE_DIRS DEFINES DEPENDS)
  cmake_parse_arguments(PARSE_ARGV 0 arg "${flags}" "${one_value}" "${lists}")
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "manfill_add_page: unknown keyword or stray argument '${first}' "
      "(keywords: ${flags};${one_value};${lists})")
  endif()
  # A list may be empty (a variable that holds nothing); a single value
  # may not.
  foreach(keyword IN LISTS arg_KEYWORDS_MISSING_VALUES)
    if(keyword IN_LIST one_value)
      message(FATAL_ERROR "manfill_add_page: ${keyword} needs a value")
    endif()
  endforeach()
  # A misspelt keyword after a list keyword would join the list: a word
  # in capitals there is taken for one.  (A folder or file so named can
  # be written ./NAME.)
  foreach(list IN ITEMS INCLUDE_DIRS DEPENDS)
    foreach(item IN LISTS arg_${list})
      if(item MATCHES "^[A-Z][A-Z_]*$" AND NOT TARGET "${item}")
        message(FATAL_ERROR "manfill_add_page: unknown keyword '${item}' "
          "(in ${list}; write ./${item} for a file of that name)")
      endif()
    endforeach()
  endforeach()
  foreach(required IN ITEMS OUTPUT TEMPLATE SOURCE)
    if(NOT arg_${required})
      message(FATAL_ERROR "manfill_add_page: ${required} is required")
    endif()
  endforeach()
  if(DEFINED arg_SECTION AND NOT arg_INSTALL)
    message(FATAL_ERROR "manfill_add_page: SECTION goes with INSTALL")
  endif()
  if(NOT TARGET manfill::manfill)
    message(FATAL_ERROR "manfill_add_page: there is no target manfill::manfill (find_package(manfill) first)")
  endif()

  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE output)
  cmake_path(ABSOLUTE_PATH arg_TEMPLATE BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
             OUTPUT_VARIABLE template)
  cmake_path(ABSOLUTE_PATH arg_SOURCE BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
             OUTPUT_VARIABLE source)
  if(DEFINED arg_WORKING_DIRECTORY)
    cmake_path(ABSOLUTE_PATH arg_WORKING_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               NORMALIZE OUTPUT_VARIABLE workdir)
  else()
    cmake_path(GET source PARENT_PATH workdir)
  endif()
  cmake_path(GET output FILENAME name)
  # The page's folder must exist before manfill makes its temporary file
  # there (Ninja would make it, Makefile generators do not).
  cmake_path(GET output PARENT_PATH output_dir)
  file(MAKE_DIRECTORY "${output_dir}")

  set(options)
  if(arg_EXTENDED)
    list(APPEND options --extended)
  endif()
  foreach(dir IN LISTS arg_INCLUDE_DIRS)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    list(APPEND options -I "${dir}")
  endforeach()
  foreach(define IN LISTS arg_DEFINES)
    list(APPEND options -D "${define}")
  endforeach()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND manfill::manfill ${options} -o "${output}" "--depfile=${output}.d"
            "${template}" "${source}"
    DEPFILE "${output}.d"
    DEPENDS "${template}" "${source}" "$<TARGET_FILE:manfill::manfill>" ${arg_DEPENDS}
    WORKING_DIRECTORY "${workdir}"
    COMMENT "Making ${name} with manfill"
    VERBATIM)

  if(DEFINED arg_TARGET)
    set(target "${arg_TARGET}")
  else()
    set(target "man-${name}")
  endif()
  add_custom_target("${target}" ALL DEPENDS "${output}")

  if(arg_INSTALL)
    if(DEFINED arg_SECTION)
      set(section "${arg_SECTION}")
    elseif(name MATCHES "\\.([0-9])[^.]*$")
      set(section "${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "manfill_add_page: give INSTALL a SECTION: ${name} has no section number")
    endif()
    # GNUInstallDirs' folder when the project uses it, else its default.
    if(DEFINED CMAKE_INSTALL_MANDIR)
      set(mandir "${CMAKE_INSTALL_MANDIR}")
    else()
      set(mandir share/man)
    endif()
    install(FILES "${output}" DESTINATION "${mandir}/man${section}")
  endif()
endfunction()

cmake_policy(POP)
