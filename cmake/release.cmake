# The release: PROJECT_VERSION is the one version number of the program, the
# Debian package, the Windows zip and the Windows version resource. The top
# entry of packaging/changelog has to name the same version; its date is the
# release date (XBTF_RELEASE_DATE, YYYY-MM-DD) for the AppStream metadata.
set(XBTF_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${XBTF_CHANGELOG})
file(STRINGS ${XBTF_CHANGELOG} xbtf_changelog_top LIMIT_COUNT 1)
if(NOT xbtf_changelog_top MATCHES "^xbtf-patch \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is no changelog entry: ${xbtf_changelog_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog starts with version ${CMAKE_MATCH_1}, "
                      "the project is ${PROJECT_VERSION}: add a changelog entry")
endif()
file(STRINGS ${XBTF_CHANGELOG} xbtf_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT xbtf_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the first entry's trailer line")
endif()
set(xbtf_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND xbtf_months ${CMAKE_MATCH_2} xbtf_month)
if(xbtf_month LESS 0)
  message(FATAL_ERROR "packaging/changelog: unknown month ${CMAKE_MATCH_2}")
endif()
math(EXPR xbtf_month "${xbtf_month} + 1")
string(LENGTH "${xbtf_month}" xbtf_length)
if(xbtf_length EQUAL 1)
  set(xbtf_month "0${xbtf_month}")
endif()
set(xbtf_day ${CMAKE_MATCH_1})
string(LENGTH "${xbtf_day}" xbtf_length)
if(xbtf_length EQUAL 1)
  set(xbtf_day "0${xbtf_day}")
endif()
set(XBTF_RELEASE_DATE "${CMAKE_MATCH_3}-${xbtf_month}-${xbtf_day}")

# xbtf_gzip(SOURCE OUTPUT): OUTPUT is SOURCE (relative to the current source
# folder) compressed with gzip -9n, without name or time stamp, as Debian
# wants manual pages and changelogs; made again when SOURCE changes.
function(xbtf_gzip source output)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${rc}")
  endif()
endfunction()
