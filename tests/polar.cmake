# Polar calibration: radius and angle, and matplotlib polar charts with their truth.
plotsnare_add_test(core_polar_calibration_test SOURCES core_polar_calibration_test.cpp LIBS plotsnare_core)
plotsnare_add_test(chart_polar_test SOURCES chart_polar_test.cpp LIBS plotsnare_extract plotsnare_core)
