plotsnare_add_test(dialogs_test GUI SOURCES dialogs_test.cpp LIBS plotsnare_ui)
# The tests reach the dialogs' widgets through their generated form classes (ui_*.h).
get_target_property(_plotsnare_ui_binary_dir plotsnare_ui BINARY_DIR)
target_include_directories(dialogs_test PRIVATE ${_plotsnare_ui_binary_dir}/plotsnare_ui_autogen/include)
