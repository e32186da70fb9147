# Tables of points for spreadsheets and data tools: layouts, number texts, quoting, uncertainty.
plotsnare_add_test(table_export_test SOURCES table_export_test.cpp LIBS plotsnare_output)
# Export Table and Copy Points through the main window on a real X server (its clipboard and focus).
# plotsnare_add_x11_test comes from workflow.cmake, read after this file.
cmake_language(DEFER CALL plotsnare_add_x11_test table_commands_test SOURCES table_commands_test.cpp
  LABELS workflow)
