# The magnifier on the main window: what the screen shows while it follows the pointer and after.
plotsnare_add_test(magnifier_test GUI SOURCES magnifier_test.cpp LIBS plotsnare_ui)
# What the loupe draws over the picture, written straight into its pixels: QPainter's pixels exactly.
plotsnare_add_test(loupe_overlay_test GUI SOURCES loupe_overlay_test.cpp LIBS plotsnare_ui)
