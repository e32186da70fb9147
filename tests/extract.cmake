# Automatic extraction: accuracy on generated charts of known curves and markers (also as JPEG copies),
# and the Extract dialog driven through real clicks on a real X server.
if(TARGET plotsnare_extract)
  plotsnare_add_test(extract_test GUI SOURCES extract_test.cpp LIBS plotsnare_extract)
endif()
