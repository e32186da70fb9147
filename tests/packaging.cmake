# Desktop integration: the desktop entry and AppStream metainfo pass their validators and agree with
# each other and with the icons; skipped (77) when the validators are not installed.
add_test(NAME packaging_desktop_files
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-desktop-files.sh --no-install)
set_tests_properties(packaging_desktop_files PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)

# The same, plus every file installed where desktops look for it (a trial "cmake --install" into a
# temporary prefix). Only when the install rules are part of this build.
if(DEFINED PLOTSNARE_APP_ID)
  add_test(NAME packaging_install_tree
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-desktop-files.sh --no-install
            --install-from ${PROJECT_BINARY_DIR})
  set_tests_properties(packaging_install_tree PROPERTIES
    LABELS packaging SKIP_RETURN_CODE 77 ENVIRONMENT CMAKE=${CMAKE_COMMAND})
endif()
