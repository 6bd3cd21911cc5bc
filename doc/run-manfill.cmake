# Runs manfill on a man-page template and a Texinfo manual, in the current
# working directory (where the manual's included files are found), and
# writes the page to OUTPUT.  The page is replaced only when manfill
# succeeds, so a failed run never leaves a truncated page behind that the
# build would take as up to date.  Warnings go to the build's output.
#
#   cmake -DMANFILL=... -DTEMPLATE=... -DSOURCE=... -DOUTPUT=... -P run-manfill.cmake

foreach(var IN ITEMS MANFILL TEMPLATE SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run-manfill.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(
  COMMAND "${MANFILL}" "${TEMPLATE}" "${SOURCE}"
  OUTPUT_FILE "${OUTPUT}.tmp"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "manfill exited with status ${status} while making ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
