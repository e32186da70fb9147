# The keyboard habits and the guide line through the X server (xdotool).
plotsnare_add_x11_test(desktop_habits_test SOURCES desktop_habits_test.cpp LABELS workflow)
target_include_directories(desktop_habits_test PRIVATE ${_ui_binary_dir}/plotsnare_ui_autogen/include)
# Started without a display: a clear message and status 1.
add_test(NAME no_display_test COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_display_test.sh $<TARGET_FILE:plotsnare>)
set_tests_properties(no_display_test PROPERTIES LABELS unit TIMEOUT 60)
