# Axis detection: reading tick numbers, grouping label blobs, the robust fit and its refusals, and the
# detector on rendered charts of tests/data/axes (needs Tesseract's English data, from install-deps.sh).
if(TARGET plotsnare_axes)
  plotsnare_add_test(axes_test SOURCES axes_test.cpp LIBS plotsnare_axes Qt6::Gui)
endif()
