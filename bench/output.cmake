# Result files: the combined CSV file and the BMP writer, each beside a plain baseline.
plotsnare_add_bench(bench_output bench_output.cpp)
target_link_libraries(bench_output PRIVATE plotsnare_output)
