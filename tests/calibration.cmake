# Log axes, the perspective calibration and the conversion back to the picture.
plotsnare_add_test(core_calibration_scales_test SOURCES core_calibration_scales_test.cpp LIBS plotsnare_core)
