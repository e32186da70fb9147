# The magnifier on the main window: what the screen shows while it follows the pointer and after.
plotsnare_add_test(magnifier_test GUI SOURCES magnifier_test.cpp LIBS plotsnare_ui)
