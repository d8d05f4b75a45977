# Fails when the committed template's entries differ from those made from the
# sources. The header (its creation date, and what the gettext release writes
# there) is left out of the comparison.
foreach(which GENERATED COMMITTED)
  if(NOT EXISTS "${${which}}")
    message(FATAL_ERROR "missing: ${${which}}")
  endif()
  file(READ "${${which}}" text)
  string(FIND "${text}" "\n\n" end_of_header)
  if(end_of_header EQUAL -1)
    message(FATAL_ERROR "${${which}} holds no entries")
  endif()
  string(SUBSTRING "${text}" ${end_of_header} -1 text)
  set(${which}_TEXT "${text}")
endforeach()
if(NOT GENERATED_TEXT STREQUAL COMMITTED_TEXT)
  message(FATAL_ERROR "${COMMITTED} is out of date with the sources: run "
    "`cmake --build <build folder> --target velmo_update_po`, translate what is new, and commit po/.\n"
    "The difference: diff -u ${COMMITTED} ${GENERATED}")
endif()
