# Automatic extraction: accuracy on generated charts of known curves and markers (also as JPEG copies),
# on charts from real plotting programs (tests/data/extract_charts), and the Extract dialog driven
# through real clicks on a real X server.
plotsnare_add_test(extract_test GUI SOURCES extract_test.cpp LIBS plotsnare_extract)
plotsnare_add_test(extract_charts_test GUI SOURCES extract_charts_test.cpp LIBS plotsnare_extract)
# plotsnare_add_x11_test comes from workflow.cmake, read after this file: the call waits for the end of
# the folder.
cmake_language(DEFER CALL plotsnare_add_x11_test extract_dialog_test SOURCES extract_dialog_test.cpp LABELS workflow)
