plotsnare_add_bench(bench_scene bench_scene.cpp)
target_link_libraries(bench_scene PRIVATE plotsnare_ui Qt6::Widgets)
