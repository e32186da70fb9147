# Vector data from PDF pages: the reader on hand-made and hostile pages, and the series and
# calibration found on the committed charts of several producers against their truth.
find_package(ZLIB REQUIRED)
plotsnare_add_test(vector_reader_test SOURCES vector_reader_test.cpp LIBS plotsnare_vector ZLIB::ZLIB)
plotsnare_add_test(vector_charts_test SOURCES vector_charts_test.cpp LIBS plotsnare_vector)
# plotsnare --pdf-data, run as its own process.
plotsnare_add_test(pdf_data_cli_test SOURCES pdf_data_cli_test.cpp LIBS plotsnare_vector ZLIB::ZLIB)
target_compile_definitions(pdf_data_cli_test PRIVATE PLOTSNARE_BINARY="$<TARGET_FILE:plotsnare>")
add_dependencies(pdf_data_cli_test plotsnare)
