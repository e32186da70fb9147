# PDF pages through the helper process beside rendering in this process; the structure check's refusals.
find_package(ZLIB REQUIRED)
plotsnare_add_qt_bench(bench_pdf bench_pdf.cpp)
target_link_libraries(bench_pdf PRIVATE plotsnare_document ZLIB::ZLIB)
add_dependencies(bench_pdf plotsnare-pdf-page)
