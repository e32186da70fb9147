# Axis detection on the rendered charts of tests/data/axes: the accuracy table per renderer and dpi,
# and the time per chart in one process (a plain program: the table is the result, not a timing loop).
add_executable(bench_axes EXCLUDE_FROM_ALL bench_axes.cpp)
target_link_libraries(bench_axes PRIVATE plotsnare_axes Qt6::Gui)
target_compile_definitions(bench_axes PRIVATE PLOTSNARE_AXES_CHARTS="${PROJECT_SOURCE_DIR}/tests/data/axes")
add_dependencies(bench bench_axes)
