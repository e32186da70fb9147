# The project commands of the main window: save, open, the unsaved-work question, recovery, paste.
plotsnare_add_test(project_commands_test GUI SOURCES project_commands_test.cpp LIBS plotsnare_ui Qt6::Test)
