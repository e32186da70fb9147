# The project commands of the main window: save, open, the unsaved-work question, recovery, paste.
plotsnare_add_test(project_commands_test GUI SOURCES project_commands_test.cpp LIBS plotsnare_ui Qt6::Test)
# Crash recovery with the real program: kill -9 under Xvfb and a restart that offers the work again.
add_test(NAME project_recovery_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-under-xvfb.sh ${CMAKE_CURRENT_SOURCE_DIR}/project_recovery_test.sh
          $<TARGET_FILE:plotsnare> ${CMAKE_CURRENT_SOURCE_DIR}/data/project/unsaved-work.plotsnare)
set_tests_properties(project_recovery_test PROPERTIES LABELS workflow TIMEOUT 180
  ENVIRONMENT "QT_QPA_PLATFORM=xcb"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORMTHEME=unset:;XDG_CURRENT_DESKTOP=unset:;DESKTOP_SESSION=unset:")
