# Tests on a real X server: whole user workflows with the real file and message dialogs, the start and
# exit of the real program, and screenshots at scale 1 and 2. Each runs through run-under-xvfb.sh, which
# starts a private Xvfb; the accessibility test runs offscreen like the other widget tests.

# plotsnare_add_x11_test(name SOURCES ... [LABELS ...] [SCALES ...])
# One CTest test per executable (listing gtest cases would need the display at discovery time). With
# SCALES, one test per scale factor, named name_scaleN, each with QT_SCALE_FACTOR=N and a screen large
# enough for the windows at that scale.
function(plotsnare_add_x11_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LABELS;SCALES" ${ARGN})
  add_executable(${name} ${T_SOURCES} gui_test_main.cpp)
  target_link_libraries(${name} PRIVATE plotsnare_ui Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  set(environment
    QT_QPA_PLATFORM=xcb
    PLOTSNARE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots)
  # The plain Qt file dialog in every environment: a desktop platform theme would bring its own.
  set(unset_desktop
    QT_QPA_PLATFORMTHEME=unset: XDG_CURRENT_DESKTOP=unset: DESKTOP_SESSION=unset: QT_SCALE_FACTOR=unset:)
  if(NOT T_SCALES)
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-under-xvfb.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
      ENVIRONMENT "${environment}" ENVIRONMENT_MODIFICATION "${unset_desktop}")
    return()
  endif()
  foreach(scale IN LISTS T_SCALES)
    math(EXPR width "1280 * ${scale}")
    math(EXPR height "800 * ${scale}")
    add_test(NAME ${name}_scale${scale}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-under-xvfb.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_scale${scale} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
      ENVIRONMENT "${environment};QT_SCALE_FACTOR=${scale};XVFB_SCREEN=${width}x${height}x24"
      ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORMTHEME=unset:;XDG_CURRENT_DESKTOP=unset:;DESKTOP_SESSION=unset:")
  endforeach()
endfunction()

plotsnare_add_x11_test(workflow_test SOURCES workflow_test.cpp LABELS workflow)
plotsnare_add_x11_test(screenshot_test SOURCES screenshot_test.cpp LABELS xvfb SCALES 1 2)

# The real program: starts, shows its main window, ends through File > Exit with status 0.
add_test(NAME smoke_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-under-xvfb.sh ${CMAKE_CURRENT_SOURCE_DIR}/smoke_test.sh
          $<TARGET_FILE:plotsnare>)
set_tests_properties(smoke_test PROPERTIES LABELS workflow TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=xcb"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORMTHEME=unset:;XDG_CURRENT_DESKTOP=unset:;DESKTOP_SESSION=unset:")

# Every control has a name for assistive technology.
plotsnare_add_test(accessibility_test GUI SOURCES accessibility_test.cpp LIBS plotsnare_ui)
