# Pointer and keyboard through the X server itself (xdotool, setxkbmap): what synthetic Qt events
# cannot show, such as the pointer grab during a drag, the keyboard layout and fractional scales.
plotsnare_add_x11_test(real_input_test SOURCES real_input_test.cpp LABELS workflow SCALES 1 2)
set_target_properties(real_input_test PROPERTIES AUTOMOC ON)
add_test(NAME real_input_test_scale1.5
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-under-xvfb.sh $<TARGET_FILE:real_input_test>)
set_tests_properties(real_input_test_scale1.5 PROPERTIES LABELS workflow TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=1.5;XVFB_SCREEN=1920x1200x24"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORMTHEME=unset:;XDG_CURRENT_DESKTOP=unset:;DESKTOP_SESSION=unset:")
