# Picture import: 8000 × 6000 and 12000 × 9000 JPEGs and an 8000 × 6000 PNG through the import (preview
# and picture) against libjpeg and libpng alone, the picture buffer's first touch, and peak memory; and
# Import Image in the main window on an 8000 × 6000 PNG and BMP shown band by band.
plotsnare_add_qt_bench(bench_import bench_import.cpp)
target_link_libraries(bench_import PRIVATE plotsnare_ui plotsnare_platform JPEG::JPEG PNG::PNG)
# One import in a fresh process through the real open dialog, for bench/fresh-import.sh.
add_executable(bench_fresh_import EXCLUDE_FROM_ALL fresh_import.cpp)
target_link_libraries(bench_fresh_import PRIVATE plotsnare_ui plotsnare_platform JPEG::JPEG Qt6::Widgets)
add_dependencies(bench bench_fresh_import)
