# File > Import PDF Page… in the main window: pages through the helper process, hostile documents refused.
find_package(ZLIB REQUIRED)
plotsnare_add_test(pdf_import_test GUI SOURCES pdf_import_test.cpp LIBS plotsnare_ui Qt6::Test ZLIB::ZLIB)
add_dependencies(pdf_import_test plotsnare-pdf-page)
# The Vector data panel of the same dialog on a matplotlib chart.
plotsnare_add_test(pdf_vector_import_test GUI SOURCES pdf_vector_import_test.cpp LIBS plotsnare_ui Qt6::Test)
add_dependencies(pdf_vector_import_test plotsnare-pdf-page)
