plotsnare_add_bench(bench_scene bench_scene.cpp)
target_link_libraries(bench_scene PRIVATE plotsnare_ui Qt6::Widgets)
plotsnare_add_bench(bench_export bench_export.cpp)
target_link_libraries(bench_export PRIVATE plotsnare_output Qt6::Gui)
