# Release helpers for the build. Nothing here reads the changelog or runs a
# tool at configure time: the files below are made when the build needs them,
# and the changelog's version is checked when packaging (scripts/package runs
# cmake/changelog.cmake with STRICT=ON).

# Every file made here, for whatever builds the program: cmake --install
# after building only the program (target xbtf-patch) finds them all.
add_custom_target(xbtf_release_data ALL)

# xbtf_gzip(SOURCE OUTPUT): at build time, OUTPUT is SOURCE (relative to the
# current source folder) compressed with gzip -9n, without name or time
# stamp, as Debian wants manual pages and changelogs. Made again when SOURCE
# changes.
function(xbtf_gzip source output)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" gzip ${source} ${output}
    DEPENDS ${source}
    COMMENT "gzip ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "xbtf_gzip_${name}" target)
  add_custom_target(${target} DEPENDS ${output})
  add_dependencies(xbtf_release_data ${target})
endfunction()

# xbtf_release_file(TEMPLATE OUTPUT [VAR VALUE]...): at build time, OUTPUT is
# TEMPLATE (relative to the current source folder) with @PROJECT_VERSION@,
# @XBTF_RELEASE_DATE@ (the date of packaging/changelog's first entry,
# YYYY-MM-DD) and each @VAR@ given replaced. Made again when the template or
# the changelog changes. A changelog whose first entry names another version
# gives a warning here; scripts/package refuses it.
function(xbtf_release_file template output)
  get_filename_component(template ${template} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${output} NAME)
  set(vars "")
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest var value)
    list(APPEND vars "-DVAR_${var}=${value}")
  endwhile()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/packaging/changelog
            -DVERSION=${PROJECT_VERSION} -DTEMPLATE=${template} -DOUTPUT=${output} ${vars}
            -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
    DEPENDS ${template} ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
    COMMENT "Release data in ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "xbtf_release_${name}" target)
  add_custom_target(${target} DEPENDS ${output})
  add_dependencies(xbtf_release_data ${target})
endfunction()
