# The keyboard habits and the guide line through the X server (xdotool).
plotsnare_add_x11_test(desktop_habits_test SOURCES desktop_habits_test.cpp LABELS workflow)
target_include_directories(desktop_habits_test PRIVATE ${_ui_binary_dir}/plotsnare_ui_autogen/include)
