# Result files: CSV export and the BMP writer.
plotsnare_add_test(csv_export_test SOURCES csv_export_test.cpp LIBS plotsnare_output)
plotsnare_add_test(bmp_writer_test SOURCES bmp_writer_test.cpp LIBS plotsnare_output)
# Safe writes of every export: full disk (a tmpfs mounted when running as root), read-only folders,
# permissions. GUI: the image export draws text.
plotsnare_add_test(safe_write_test GUI SOURCES safe_write_test.cpp LIBS plotsnare_output)
