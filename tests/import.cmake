# Import Image on large JPEGs: the preview, the picture decoded on another thread, failures and a
# second import while one decodes.
plotsnare_add_test(picture_import_test GUI SOURCES picture_import_test.cpp LIBS plotsnare_ui)
