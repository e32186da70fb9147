# Result files: CSV export and the BMP writer.
plotsnare_add_test(csv_export_test SOURCES csv_export_test.cpp LIBS plotsnare_output)
plotsnare_add_test(bmp_writer_test SOURCES bmp_writer_test.cpp LIBS plotsnare_output)
