plotsnare_add_qt_bench(bench_dialogs bench_dialogs.cpp)
target_link_libraries(bench_dialogs PRIVATE plotsnare_ui Qt6::Widgets)
