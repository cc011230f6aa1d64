# Installs the build into a fresh prefix and checks that the program, its
# desktop entry and its icons land in their standard places.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(path bin/xbtf-patch
             share/applications/xbtf-patch.desktop
             share/icons/hicolor/48x48/apps/xbtf-patch.png
             share/icons/hicolor/scalable/apps/xbtf-patch.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(READ "${PREFIX}/share/applications/xbtf-patch.desktop" entry)
foreach(line "Exec=xbtf-patch" "Icon=xbtf-patch" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
