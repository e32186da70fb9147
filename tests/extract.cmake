# Automatic extraction: accuracy on generated charts of known curves and markers (also as JPEG copies),
# on charts from real plotting programs (tests/data/extract_charts), and the Extract dialog driven
# through real clicks on a real X server.
plotsnare_add_test(extract_test GUI SOURCES extract_test.cpp LIBS plotsnare_extract)
plotsnare_add_test(extract_charts_test GUI SOURCES extract_charts_test.cpp LIBS plotsnare_extract)
# The Extract dialog's tools: the brush mask, Find Colours, outliers.
plotsnare_add_test(search_mask_test GUI SOURCES search_mask_test.cpp LIBS plotsnare_extract)
plotsnare_add_test(colour_clusters_test GUI SOURCES colour_clusters_test.cpp LIBS plotsnare_extract)
plotsnare_add_test(outliers_test SOURCES outliers_test.cpp LIBS plotsnare_extract)
# plotsnare_add_x11_test comes from workflow.cmake, read after this file: the call waits for the end of
# the folder.
cmake_language(DEFER CALL plotsnare_add_x11_test extract_dialog_test SOURCES extract_dialog_test.cpp LABELS workflow)
