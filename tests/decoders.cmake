# Picture decoders: the shared suites in ../shared/testdata (skipped when absent) and pictures made in
# the test. GUI only for Qt's JPEG writer plugin, which needs an application object; libjpeg writes the
# CMYK files Qt cannot.
plotsnare_add_test(picture_decoder_test SOURCES picture_decoder_test.cpp LIBS plotsnare_platform JPEG::JPEG GUI)
# The picture buffers: row layout of both kinds, and pages brought in beside the writer.
plotsnare_add_test(picture_buffer_test SOURCES picture_buffer_test.cpp LIBS plotsnare_platform)
