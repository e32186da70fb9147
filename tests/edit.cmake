# Undo steps on plain state: every kind of step done, taken back and done again.
plotsnare_add_test(undo_steps_test SOURCES undo_steps_test.cpp LIBS plotsnare_edit)
# Undo and redo through the main window's commands, keys and menu.
plotsnare_add_test(undo_window_test GUI SOURCES undo_window_test.cpp LIBS plotsnare_ui)
get_target_property(_undo_ui_dir plotsnare_ui BINARY_DIR)
target_include_directories(undo_window_test PRIVATE ${_undo_ui_dir}/plotsnare_ui_autogen/include)
# Select Points mode through pointer and key events.
plotsnare_add_test(select_tool_test GUI SOURCES select_tool_test.cpp LIBS plotsnare_ui)
target_include_directories(select_tool_test PRIVATE ${_undo_ui_dir}/plotsnare_ui_autogen/include)
