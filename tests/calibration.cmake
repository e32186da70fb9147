# Log axes, the perspective calibration and the conversion back to the picture.
plotsnare_add_test(core_calibration_scales_test SOURCES core_calibration_scales_test.cpp LIBS plotsnare_core)
plotsnare_add_test(calibration_grid_test GUI SOURCES calibration_grid_test.cpp LIBS plotsnare_output)
plotsnare_add_test(calibration_tools_test GUI SOURCES calibration_tools_test.cpp LIBS plotsnare_ui)
