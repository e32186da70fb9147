# The command line: exit codes, messages, and exports byte for byte equal to the menu commands' files.
plotsnare_add_test(cli_test GUI SOURCES cli_test.cpp LIBS plotsnare_ui)
target_compile_definitions(cli_test PRIVATE PLOTSNARE_BINARY="$<TARGET_FILE:plotsnare>")
add_dependencies(cli_test plotsnare)
