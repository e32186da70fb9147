# Axis detection: reading tick numbers, grouping label blobs, the robust fit and its refusals, and the
# detector on rendered charts of tests/data/axes (needs Tesseract's English data, from install-deps.sh).
if(TARGET plotsnare_axes)
  plotsnare_add_test(axes_test SOURCES axes_test.cpp LIBS plotsnare_axes Qt6::Gui)
endif()
# plotsnare --detect-axes: the JSON on stdout and the exit status.
if(TARGET plotsnare_axes)
  plotsnare_add_test(axes_cli_test GUI SOURCES axes_cli_test.cpp LIBS Qt6::Core)
  target_compile_definitions(axes_cli_test PRIVATE PLOTSNARE_BINARY="$<TARGET_FILE:plotsnare>")
  add_dependencies(axes_cli_test plotsnare)
endif()
