# Tables of points for spreadsheets and data tools: layouts, number texts, quoting, uncertainty.
plotsnare_add_test(table_export_test SOURCES table_export_test.cpp LIBS plotsnare_output)
