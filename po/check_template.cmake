# Fails when the committed template differs from the one made from the
# sources, but for its creation date.
foreach(which GENERATED COMMITTED)
  if(NOT EXISTS "${${which}}")
    message(FATAL_ERROR "missing: ${${which}}")
  endif()
  file(READ "${${which}}" text)
  string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
  set(${which}_TEXT "${text}")
endforeach()
if(NOT GENERATED_TEXT STREQUAL COMMITTED_TEXT)
  message(FATAL_ERROR "${COMMITTED} is out of date with the sources: run "
    "`cmake --build <build folder> --target velmo_update_po` and commit po/.\n"
    "diff: diff -u ${COMMITTED} ${GENERATED}")
endif()
