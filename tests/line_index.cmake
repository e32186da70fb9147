# The index of a line's places: kept in step with every change, and drawing through it gives the pixels
# of drawing point by point.
plotsnare_add_test(line_index_test GUI SOURCES line_index_test.cpp LIBS plotsnare_output)
