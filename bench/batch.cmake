# Batch runs of 1000 x 700 charts: one worker, eight workers, and decoding plus extraction alone.
plotsnare_add_qt_bench(bench_batch bench_batch.cpp)
target_link_libraries(bench_batch PRIVATE plotsnare_batch)
target_include_directories(bench_batch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
