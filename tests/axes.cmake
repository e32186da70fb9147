# Axis detection: reading tick numbers, grouping label blobs, the robust fit and its refusals, and the
# detector on rendered charts of tests/data/axes (needs Tesseract's English data, from install-deps.sh).
plotsnare_add_test(axes_test SOURCES axes_test.cpp LIBS plotsnare_axes Qt6::Gui)
# plotsnare --detect-axes: the JSON on stdout and the exit status.
plotsnare_add_test(axes_cli_test GUI SOURCES axes_cli_test.cpp LIBS Qt6::Core)
target_compile_definitions(axes_cli_test PRIVATE PLOTSNARE_BINARY="$<TARGET_FILE:plotsnare>")
add_dependencies(axes_cli_test plotsnare)
# Detect Axes in the window on a real X server; plotsnare_add_x11_test comes from workflow.cmake, read
# after this file, so the call waits for the end of the folder.
function(plotsnare_add_axes_window_test)
  plotsnare_add_x11_test(axes_window_test SOURCES axes_window_test.cpp LABELS workflow)
  target_compile_definitions(axes_window_test PRIVATE PLOTSNARE_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/data")
  # The scale dialog's boxes through its generated form class (ui_Scale.h).
  get_target_property(ui_binary_dir plotsnare_ui BINARY_DIR)
  target_include_directories(axes_window_test PRIVATE ${ui_binary_dir}/plotsnare_ui_autogen/include)
endfunction()
cmake_language(DEFER CALL plotsnare_add_axes_window_test)
