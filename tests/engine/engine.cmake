# The render engine: core and decode, loading and analysis, resolve and look,
# the scene, and the real samples end to end.
set(engine_test_libs halvex_engine halvex_film halvex_raw halvex_io halvex_recipe halvex_test_dng)
halvex_test(tst_enginecore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_enginecore.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineFixtures.h
  LIBS ${engine_test_libs}
  PLATFORM vkkhrdisplay
  LABELS sanitize)
halvex_test(tst_enginepicture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_enginepicture.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineFixtures.h
  LIBS ${engine_test_libs}
  PLATFORM vkkhrdisplay
  LABELS sanitize)
halvex_test(tst_enginelook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_enginelook.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineFixtures.h
  LIBS ${engine_test_libs}
  PLATFORM vkkhrdisplay)
halvex_test(tst_enginescene
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_enginescene.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineFixtures.h
  LIBS ${engine_test_libs}
  PLATFORM vkkhrdisplay)
halvex_test(tst_enginesamples
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_enginesamples.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineFixtures.h
  LIBS ${engine_test_libs}
  PLATFORM vkkhrdisplay)
halvex_test(tst_finite_recipe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_finite_recipe.cpp
  LIBS halvex_engine halvex_recipe)
