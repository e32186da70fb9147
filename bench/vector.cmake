# Vector data from a PDF page of 10 series × 10,000 vertices, beside libqpdf's own parse of it.
find_package(ZLIB REQUIRED)
plotsnare_add_bench(bench_vector bench_vector.cpp)
target_link_libraries(bench_vector PRIVATE plotsnare_vector ZLIB::ZLIB)
