# The layered scene: the picture layer kept between compositions, points drawn over the scene alone and
# taken back, against the scene composed in one pass.
plotsnare_add_test(scene_layers_test GUI SOURCES scene_layers_test.cpp LIBS plotsnare_output)
