# Reconverting every point under log axes and a perspective calibration beside the linear one, and the
# calibration grid's cost per redraw.
plotsnare_add_qt_bench(bench_calibration bench_calibration.cpp)
target_link_libraries(bench_calibration PRIVATE plotsnare_output)
