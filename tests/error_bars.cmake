# Points with error bars: steps, exports and the project file.
plotsnare_add_test(error_bars_test SOURCES error_bars_test.cpp LIBS plotsnare_document)
