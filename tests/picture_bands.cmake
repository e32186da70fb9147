# A large PNG or BMP shown band by band while it decodes: the row decoders against the plain ones on the
# shared suites, and Import Image with its preview, its picture and a failure part way.
plotsnare_add_test(picture_bands_import_test GUI SOURCES picture_bands_test.cpp LIBS plotsnare_ui)
