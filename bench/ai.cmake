# The AI tools at 24 megapixels on the stand-in models, and the model-rewrite
# fuzzer.
halvex_bench(bench_ai SOURCES ${CMAKE_SOURCE_DIR}/bench/ai/bench_ai.cpp LIBS halvex_ai)
target_compile_definitions(bench_ai PRIVATE HALVEX_AI_TEST_MODELS="${CMAKE_BINARY_DIR}/tests/ai/models")
add_dependencies(bench_ai halvex_appfolder)
if(TARGET halvex_ai_test_models)
  add_dependencies(bench_ai halvex_ai_test_models)
endif()

# The fuzzer is built with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, every finding fatal) by its own command:
# `cmake --build build --target run_fuzz_onnx_rewrite` builds it, seeds it
# with the stand-in models and fuzzes for HALVEX_FUZZ_SECONDS (default 60).
if(HALVEX_CLANGXX AND TARGET halvex_ai_test_models)
  halvex_clang_fuzzer(fuzz_onnx_rewrite ENTRY bench/ai/fuzz_onnx_rewrite.cpp DIR fuzz-onnx FROM halvex_ai)
  set(_onnx_fuzzer ${HALVEX_FUZZER})
  add_custom_target(run_fuzz_onnx_rewrite
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz-onnx/corpus
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/tests/ai/models/cos_matmul.onnx
      ${CMAKE_BINARY_DIR}/tests/ai/models/identity.onnx ${CMAKE_BINARY_DIR}/fuzz-onnx/corpus/
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_onnx_fuzzer} ${CMAKE_BINARY_DIR}/fuzz-onnx/corpus
    DEPENDS fuzz_onnx_rewrite halvex_ai_test_models
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-onnx
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_onnx_rewrite)
endif()

# The raw noise remover's box filter and finishing passes at 24 megapixels,
# on 8 workers and on one.
halvex_bench(bench_rawdenoise SOURCES ${CMAKE_SOURCE_DIR}/bench/ai/bench_rawdenoise.cpp LIBS halvex_ai)

# The re-blend of a kept denoised picture at 24 megapixels, on 8 workers and
# on one. The blend arithmetic needs nothing of the engine but the pool.
halvex_bench(bench_reblend
  SOURCES ${CMAKE_SOURCE_DIR}/bench/ai/bench_reblend.cpp ${CMAKE_SOURCE_DIR}/engine/render/DenoiseBlend.cpp)
