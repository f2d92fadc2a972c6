# Tests of the GPU decode: each kernel against a CPU reference, the decoder's
# resources and runs, and whole decodes against the CPU decode, on lavapipe.
halvex_test(tst_gpukernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gpukernels.cpp ${CMAKE_CURRENT_LIST_DIR}/GpuTestKit.h
  LIBS halvex_raw PLATFORM vkkhrdisplay)
halvex_test(tst_gpudecode SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gpudecode.cpp ${CMAKE_CURRENT_LIST_DIR}/GpuTestKit.h
  ${CMAKE_CURRENT_LIST_DIR}/GpuPlans.h LIBS halvex_raw halvex_test_dng PLATFORM vkkhrdisplay)
