# The About box.
plotsnare_add_test(about_box_test SOURCES about_box_test.cpp LIBS plotsnare_ui GUI)
set_target_properties(about_box_test PROPERTIES AUTOMOC ON)
