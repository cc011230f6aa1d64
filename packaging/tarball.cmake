# The folder of the Linux tarball, laid out from the installed program
# (scripts/package runs this script after `cmake --install --strip` of the
# .deb's build, so bin/xbtf-patch is the .deb's program):
#
#   cmake -DINSTALLED=<prefix> -DPLUGIN_DIR=<Qt's plugin folder> -DSOURCE=<checkout>
#         -DTOP=<folder to make> -P packaging/tarball.cmake
#
# TOP gets:
#   xbtf-patch        packaging/tarball/xbtf-patch: starts bin/xbtf-patch
#                     with Qt's plugin path variables cleared
#   xbtf-patch-open   the launcher of app/, which runs the xbtf-patch beside it
#   install           packaging/tarball/install: the per-user desktop set-up
#   bin/xbtf-patch    the program, DT_RPATH $ORIGIN/../lib
#   bin/qt.conf       Qt's paths: plugins in plugins/, libraries in lib/
#   lib/              the bundled libraries (packaging/tarball-libraries.txt),
#                     under their sonames, each with DT_RPATH $ORIGIN
#   plugins/KIND/     the bundled Qt plugins below, DT_RPATH $ORIGIN/../../lib
#   share/            what the program installs under share/ (desktop entry,
#                     icons, MIME type, AppStream data, manual pages,
#                     copyright, changelog)
# Fails, naming it, on a library that the program or a plugin needs and
# that packaging/tarball-libraries.txt does not name: each one is bundled or
# left out on purpose.
#
# Why DT_RPATH (patchelf --force-rpath) and not DT_RUNPATH: the dynamic
# loader searches LD_LIBRARY_PATH before an object's DT_RUNPATH but after
# its DT_RPATH (and, for an object without DT_RUNPATH, after the DT_RPATH of
# the objects that loaded it, the program's included). With DT_RPATH a
# LD_LIBRARY_PATH that names the system's Qt cannot replace a bundled
# library; tests/package/tarball_test.py checks it.
cmake_minimum_required(VERSION 3.25)
foreach(var INSTALLED PLUGIN_DIR SOURCE TOP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tarball.cmake: -D${var}=... is missing")
  endif()
endforeach()

# The Qt plugins bundled, measured with QT_DEBUG_PLUGINS=1 and the program's
# /proc/PID/maps under Xvfb and under sway (Wayland) on Debian 12:
#   platforms: xcb (X11) and wayland (QT_QPA_PLATFORM=wayland, Qt's choice in
#     a Wayland session: libqwayland-generic); wayland-egl, its OpenGL
#     variant, for a user who names it;
#   xcbglintegrations: not loaded by the program's window, but by xcb as
#     soon as a window needs OpenGL (or QT_XCB_GL_INTEGRATION names one);
#   wayland-shell-integration: xdg-shell, loaded under Wayland; the other
#     shells (wl-shell, ivi-shell, qt-shell, fullscreen-shell-v1) only where a
#     compositor lacks xdg-shell, which KDE's, GNOME's and wlroots' have:
#     left out;
#   wayland-graphics-integration-client: wayland-egl, loaded under Wayland;
#     the others serve compositors built with Qt alone: left out;
#   wayland-decoration-client: bradient, the title bar Qt draws where the
#     compositor draws none (GNOME's; sway and KDE draw their own);
#   platforminputcontexts: compose, loaded under X11 and Wayland (dead keys);
#     ibus, loaded where QT_IM_MODULE=ibus.
# Left out: imageformats (gif, ico, jpeg): Qt loads each one it finds when
# it reads the window's icon, a PNG, which Qt reads itself; they would
# bring libjpeg. No platform theme, style or icon engine is installed with
# Debian's Qt 6 base packages, so none is bundled.
set(plugins
  platforms/libqxcb.so
  platforms/libqwayland-generic.so
  platforms/libqwayland-egl.so
  xcbglintegrations/libqxcb-glx-integration.so
  xcbglintegrations/libqxcb-egl-integration.so
  wayland-shell-integration/libxdg-shell.so
  wayland-graphics-integration-client/libqt-plugin-wayland-egl.so
  wayland-decoration-client/libbradient.so
  platforminputcontexts/libcomposeplatforminputcontextplugin.so
  platforminputcontexts/libibusplatforminputcontextplugin.so)

# The libraries bundled and those left to the system, each group with its
# reason: packaging/tarball-libraries.txt.
file(STRINGS ${SOURCE}/packaging/tarball-libraries.txt bundled REGEX "^bundled ")
list(TRANSFORM bundled REPLACE "^bundled " "")
file(STRINGS ${SOURCE}/packaging/tarball-libraries.txt left_out REGEX "^left-out ")
list(TRANSFORM left_out REPLACE "^left-out " "")
if(NOT bundled OR NOT left_out)
  message(FATAL_ERROR "tarball.cmake: packaging/tarball-libraries.txt lists no bundled or no left-out library")
endif()

set(program ${INSTALLED}/bin/xbtf-patch)
set(modules "")
foreach(plugin IN LISTS plugins)
  if(NOT EXISTS ${PLUGIN_DIR}/${plugin})
    message(FATAL_ERROR "tarball.cmake: Qt's plugin ${PLUGIN_DIR}/${plugin} is missing")
  endif()
  list(APPEND modules ${PLUGIN_DIR}/${plugin})
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${program}
  MODULES ${modules}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  CONFLICTING_DEPENDENCIES_PREFIX conflict
  PRE_EXCLUDE_REGEXES ${left_out})
if(unresolved)
  message(FATAL_ERROR "tarball.cmake: libraries not found: ${unresolved}")
endif()
# The same library under two paths (/lib and /usr/lib of a merged /usr):
# one file.
foreach(name IN LISTS conflict_FILENAMES)
  list(GET conflict_${name} 0 path)
  list(APPEND resolved ${path})
endforeach()

file(REMOVE_RECURSE ${TOP})
file(MAKE_DIRECTORY ${TOP}/bin ${TOP}/lib)

# patchelf_rpath(FILE RPATH): FILE's DT_RPATH is RPATH (and it has no
# DT_RUNPATH).
function(patchelf_rpath file rpath)
  execute_process(COMMAND patchelf --force-rpath --set-rpath ${rpath} ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "tarball.cmake: patchelf failed on ${file}")
  endif()
endfunction()

set(undecided "")
foreach(path IN LISTS resolved)
  get_filename_component(name ${path} NAME)
  set(known NO)
  foreach(pattern IN LISTS bundled)
    if(name MATCHES "${pattern}")
      set(known YES)
    endif()
  endforeach()
  if(NOT known)
    list(APPEND undecided ${path})
    continue()
  endif()
  # The file itself, under the soname that the path names.
  file(REAL_PATH ${path} real)
  file(COPY_FILE ${real} ${TOP}/lib/${name})
  patchelf_rpath(${TOP}/lib/${name} "$ORIGIN")
endforeach()
if(undecided)
  list(JOIN undecided "\n  " undecided)
  message(FATAL_ERROR "tarball.cmake: needed, but neither bundled nor left out "
                      "(add it to packaging/tarball-libraries.txt, with the reason):\n  ${undecided}")
endif()

foreach(plugin IN LISTS plugins)
  get_filename_component(kind ${plugin} DIRECTORY)
  file(MAKE_DIRECTORY ${TOP}/plugins/${kind})
  file(COPY_FILE ${PLUGIN_DIR}/${plugin} ${TOP}/plugins/${plugin})
  patchelf_rpath(${TOP}/plugins/${plugin} "$ORIGIN/../../lib")
endforeach()

file(COPY_FILE ${program} ${TOP}/bin/xbtf-patch)
patchelf_rpath(${TOP}/bin/xbtf-patch "$ORIGIN/../lib")
# Relative paths here are relative to the folder of the program (bin/).
file(WRITE ${TOP}/bin/qt.conf "[Paths]\nPrefix = ..\nLibraries = lib\nPlugins = plugins\n")

file(COPY_FILE ${SOURCE}/packaging/tarball/xbtf-patch ${TOP}/xbtf-patch)
file(COPY_FILE ${SOURCE}/packaging/tarball/install ${TOP}/install)
file(COPY_FILE ${INSTALLED}/bin/xbtf-patch-open ${TOP}/xbtf-patch-open)
file(COPY ${INSTALLED}/share DESTINATION ${TOP})
