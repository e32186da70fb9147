# Batch runs: a folder of charts through one template, resuming after a kill, the lock, shards, the
# command line's options.
plotsnare_add_test(batch_run_test GUI SOURCES batch_run_test.cpp batch_charts.h LIBS plotsnare_batch)
target_compile_definitions(batch_run_test PRIVATE PLOTSNARE_BINARY="$<TARGET_FILE:plotsnare>")
add_dependencies(batch_run_test plotsnare)
