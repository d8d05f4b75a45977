# Fails when a translation does not pass msgfmt --check, or, merged with the
# committed template, has an entry untranslated or fuzzy.
get_filename_component(lang "${PO}" NAME_WE)
get_filename_component(podir "${PO}" DIRECTORY)
set(plain ${CMAKE_COMMAND} -E env LC_ALL=C LANGUAGE=)  # the tools' own words, to read them
if(NOT EXISTS "${PO}")
  message(FATAL_ERROR "missing: ${PO}")
endif()
execute_process(COMMAND ${plain} ${MSGFMT} --check -o /dev/null "${PO}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${lang}.po: msgfmt --check failed:\n${err}")
endif()
string(RANDOM LENGTH 12 tag)
set(merged "${CMAKE_CURRENT_BINARY_DIR}/po-check-${lang}-${tag}.po")
execute_process(COMMAND ${plain} ${MSGMERGE} --quiet --no-fuzzy-matching -o "${merged}" "${PO}" "${podir}/velmo-ui-installer.pot"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${merged}")
  message(FATAL_ERROR "${lang}.po: msgmerge with the template failed:\n${err}")
endif()
execute_process(COMMAND ${plain} ${MSGFMT} --statistics -o /dev/null "${merged}" ERROR_VARIABLE stats)
execute_process(COMMAND ${plain} ${MSGATTRIB} --untranslated --no-obsolete --no-location --no-wrap "${merged}" OUTPUT_VARIABLE untranslated)
execute_process(COMMAND ${plain} ${MSGATTRIB} --only-fuzzy --no-obsolete --no-location --no-wrap "${merged}" OUTPUT_VARIABLE fuzzy)
file(REMOVE "${merged}")
string(STRIP "${stats}" stats)
if(NOT stats MATCHES "^[0-9]+ translated messages?\\.$")
  message(FATAL_ERROR "${lang}.po is not translated whole: ${stats}\n"
    "untranslated:\n${untranslated}\nfuzzy:\n${fuzzy}")
endif()
