# Charts rendered by matplotlib (tests/tools/), with the renderer's truth: dates on an axis; run again
# under time zones with daylight saving and a decimal-comma locale.
plotsnare_add_test(chart_date_axis_test SOURCES chart_date_axis_test.cpp LIBS plotsnare_extract plotsnare_core)
foreach(setting IN ITEMS "Berlin;TZ=Europe/Berlin;LC_ALL=de_DE.UTF-8" "SaoPaulo;TZ=America/Sao_Paulo;LC_ALL=pt_BR.UTF-8")
  list(POP_FRONT setting suffix)
  gtest_discover_tests(chart_date_axis_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_SUFFIX ".${suffix}"
    PROPERTIES LABELS unit TIMEOUT 300 ENVIRONMENT "${setting}")
endforeach()
