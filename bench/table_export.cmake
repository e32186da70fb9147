# Tables of points: lines resampled onto one shared X beside the same lines side by side.
plotsnare_add_bench(bench_table_export bench_table_export.cpp)
target_link_libraries(bench_table_export PRIVATE plotsnare_output)
