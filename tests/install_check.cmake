# Installs the build into a fresh prefix and checks that the program, its
# launcher, desktop entry, icons, MIME type, AppStream metadata and manual
# page land in their standard places.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(path bin/xbtf-patch
             bin/xbtf-patch-open
             share/applications/xbtf-patch.desktop
             share/mime/packages/xbtf-patch.xml
             share/metainfo/io.github.xbtf_patch.metainfo.xml
             share/man/man1/xbtf-patch.1.gz
             share/man/man1/xbtf-patch-open.1.gz
             share/icons/hicolor/48x48/apps/xbtf-patch.png
             share/icons/hicolor/scalable/apps/xbtf-patch.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(READ "${PREFIX}/share/applications/xbtf-patch.desktop" entry)
foreach(line "Exec=xbtf-patch-open %f" "MimeType=application/x-xbtf-save;" "Icon=xbtf-patch" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
