# The checker as a command of its own, in the package fraktale-check: bin/fraktale-check, its
# manual page, copyright and changelog, and the Windows helper when a Windows build is named.
# It reads nothing from this tree at run time: the expected pictures and the icon are compiled in;
# the rubric it marks by is installed beside it.

# Installed, it is built with the rest.
set_target_properties(fraktale_check PROPERTIES EXCLUDE_FROM_ALL OFF)
# __FILE__ relative to the tree: the installed command names no folder of the machine it was
# built on.
target_compile_options(fraktale_check PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
install(TARGETS fraktale_check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT check)
# A command's name takes a dash; the build keeps the target's name, which script/check runs.
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/fraktale_check\"
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/fraktale-check\")" COMPONENT check)

set(check_doc ${CMAKE_INSTALL_DATADIR}/doc/fraktale-check)
configure_file(${PROJECT_SOURCE_DIR}/data/fraktale-check.1 fraktale-check.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/fraktale-check.changelog.in changelog @ONLY)
# Compressed as Debian keeps them; -n keeps the files the same from build to build.
add_custom_command(OUTPUT fraktale-check.1.gz changelog.gz
  COMMAND gzip -9 -n -f -k fraktale-check.1
  COMMAND gzip -9 -n -f -k changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/fraktale-check.1 ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMENT "Compressing the checker's manual page and changelog")
add_custom_target(fraktale_check_docs ALL DEPENDS fraktale-check.1.gz changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fraktale-check.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT check)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${check_doc} COMPONENT check)
# The marks by behaviour, read at each run from lib/fraktale-check beside the command's bin/: a
# teacher changes this file, or names another with --rubric.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/rubric.json DESTINATION lib/fraktale-check COMPONENT check)

# box_text.exe and window_reader.dll of a Windows build (its tools/check folder), which the
# installed command finds in lib/fraktale-check beside its bin/ to read what only Windows knows of
# a program under Wine. They are Windows files, run by Wine, not by this system: not executable here.
set(FRAKTALE_CHECK_WINDOWS_HELPER "" CACHE PATH
  "Folder with box_text.exe and window_reader.dll (a Windows build's tools/check) to install with the checker")
set(check_helper_files)
if(FRAKTALE_CHECK_WINDOWS_HELPER)
  foreach(file box_text.exe window_reader.dll)
    if(EXISTS ${FRAKTALE_CHECK_WINDOWS_HELPER}/${file})
      list(APPEND check_helper_files ${FRAKTALE_CHECK_WINDOWS_HELPER}/${file})
    else()
      message(WARNING "No ${file} in ${FRAKTALE_CHECK_WINDOWS_HELPER}: the checker is installed "
        "without its Windows helper")
      set(check_helper_files)
      break()
    endif()
  endforeach()
endif()
if(check_helper_files)
  install(FILES ${check_helper_files} DESTINATION lib/fraktale-check COMPONENT check)
endif()

# The package. Beside the libraries it links (dpkg-shlibdeps: libEGL among them), what it runs
# and loads: Xvfb, xdotool, bubblewrap for the sandbox (with util-linux's nsenter and setpriv:
# essential on Debian 12 and 13, so not named), and Mesa's EGL with its software driver, which
# libEGL loads by name.
set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} check PARENT_SCOPE)
set(CPACK_DEBIAN_CHECK_PACKAGE_NAME fraktale-check PARENT_SCOPE)
set(CPACK_DEBIAN_CHECK_PACKAGE_SECTION education PARENT_SCOPE)
set(CPACK_DEBIAN_CHECK_PACKAGE_DEPENDS "xvfb, xdotool, bubblewrap, libegl-mesa0, libgl1-mesa-dri"
  PARENT_SCOPE)
if(check_helper_files)
  # Windows programs are checked under Wine, 64-bit as the helper is.
  set(CPACK_DEBIAN_CHECK_PACKAGE_RECOMMENDS "wine, wine64" PARENT_SCOPE)
endif()
set(CPACK_COMPONENT_CHECK_DESCRIPTION "checker of programs that claim to behave as Fraktale
fraktale-check starts another program, a student's solution of the course
exercise Fraktale is the sample solution of (a Linux executable, or a Windows
program run under Wine), on a private X server, drives it with real keys,
clicks and menu choices, and compares each picture of its window with the one
Fraktale's own renderer computes offscreen. It writes a report with the
expected, the program's and the difference pictures." PARENT_SCOPE)
