# Automatic extraction on an 8000 x 6000 scan, beside a plain pass over its pixels.
plotsnare_add_bench(bench_extract bench_extract.cpp)
target_link_libraries(bench_extract PRIVATE plotsnare_extract)
# What Extract finds on one picture, printed for bench/compare_extraction.py.
add_executable(extract_points EXCLUDE_FROM_ALL extract_points.cpp)
target_link_libraries(extract_points PRIVATE plotsnare_extract Qt6::Gui)
add_dependencies(bench extract_points)
