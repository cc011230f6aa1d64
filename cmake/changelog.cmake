# Reads the first entry of the Debian changelog: its version and its date.
#
#   cmake -DCHANGELOG=packaging/changelog -DVERSION=1.0.0 -DSTRICT=ON -P cmake/changelog.cmake
#       fails unless the first entry is a well-formed entry for VERSION
#       (scripts/package, before it builds anything)
#   cmake -DCHANGELOG=... -DVERSION=... -DTEMPLATE=in -DOUTPUT=out [-DVAR_NAME=value]... -P ...
#       writes OUTPUT from TEMPLATE with @PROJECT_VERSION@ (VERSION),
#       @XBTF_RELEASE_DATE@ (YYYY-MM-DD) and @NAME@ for each VAR_NAME;
#       another version in the changelog only gives a warning (the build)
#
# Fails, writing nothing, when the changelog cannot be read or its first
# entry has no version or date.
if(NOT CHANGELOG OR NOT VERSION)
  message(FATAL_ERROR "changelog.cmake: CHANGELOG and VERSION are needed")
endif()
file(STRINGS ${CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^xbtf-patch \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line is no changelog entry: ${top}")
endif()
set(top_version ${CMAKE_MATCH_1})
if(NOT top_version STREQUAL VERSION)
  set(text "${CHANGELOG} starts with version ${top_version}, the project is ${VERSION}: add a changelog entry")
  if(STRICT)
    message(FATAL_ERROR "${text}")
  endif()
  message(WARNING "${text}")
endif()
file(STRINGS ${CHANGELOG} trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${CHANGELOG}: no date in the first entry's trailer line")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "${CHANGELOG}: unknown month ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1")
if(month LESS 10)
  set(month "0${month}")
endif()
set(day ${CMAKE_MATCH_1})
string(LENGTH "${day}" length)
if(length EQUAL 1)
  set(day "0${day}")
endif()
set(XBTF_RELEASE_DATE "${CMAKE_MATCH_3}-${month}-${day}")

if(TEMPLATE)
  set(PROJECT_VERSION ${VERSION})
  get_cmake_property(names VARIABLES)
  foreach(name IN LISTS names)
    if(name MATCHES "^VAR_(.+)$")
      set(${CMAKE_MATCH_1} "${${name}}")
    endif()
  endforeach()
  configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
endif()
