# Picture import: an 8000 × 6000 JPEG through DecodePicture against libjpeg alone, and its peak memory.
plotsnare_add_bench(bench_import bench_import.cpp)
target_link_libraries(bench_import PRIVATE plotsnare_platform JPEG::JPEG)
