# Automatic extraction on an 8000 x 6000 scan, beside a plain pass over its pixels.
plotsnare_add_bench(bench_extract bench_extract.cpp)
target_link_libraries(bench_extract PRIVATE plotsnare_extract)
