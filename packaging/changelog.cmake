# Writes the package's changelog in Debian's format for a native package: one
# entry for this version, dated with its release date, so that the version and
# the date are kept in one place (the top CMakeLists.txt).
#
#   cmake -D PACKAGE=… -D VERSION=… -D DATE=YYYY-MM-DD -D MAINTAINER=… -D OUT=… -P changelog.cmake
foreach(var PACKAGE VERSION DATE MAINTAINER OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "changelog.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "changelog.cmake: DATE ${DATE} is not YYYY-MM-DD")
endif()
set(year ${CMAKE_MATCH_1})
math(EXPR month "1${CMAKE_MATCH_2} - 100")  # (no octal from a leading zero)
math(EXPR day "1${CMAKE_MATCH_3} - 100")

# The day of the week (Sakamoto's method), for the RFC 5322 date the format asks for.
set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR m0 "${month} - 1")
list(GET offsets ${m0} offset)
set(y ${year})
if(month LESS 3)
  math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekdays ${weekday} wd)
list(GET months ${m0} mon)
if(day LESS 10)
  set(day "0${day}")
endif()

file(WRITE "${OUT}" "${PACKAGE} (${VERSION}) unstable; urgency=medium

  * Release ${VERSION}.

 -- ${MAINTAINER}  ${wd}, ${day} ${mon} ${year} 00:00:00 +0000
")
