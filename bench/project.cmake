# Project files: save and open of an 8000 × 6000 JPEG with 10 lines × 100,000 points beside decoding the
# picture and writing the points' JSON alone, the recovery write's share of the GUI thread, and a recovery
# write after a click on a 300 MB picture beside writing its work alone.
plotsnare_add_qt_bench(bench_project bench_project.cpp)
target_link_libraries(bench_project PRIVATE plotsnare_ui plotsnare_document Qt6::Widgets)
# The command line's CSV export beside reading project.json straight out of the archive.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP_FOR_BENCH REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(bench_project PRIVATE PkgConfig::LIBZIP_FOR_BENCH)
