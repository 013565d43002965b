# Helpers shared by every folder.

# kalvo_add_library(<name> GLOB <patterns...> [DEPS <targets...>])
# One static library per folder, made of every .cpp file the folder holds, so adding a
# file never needs an edit here. A folder without sources yet gives an INTERFACE target.
function(kalvo_add_library name)
  cmake_parse_arguments(L "" "" "GLOB;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${L_GLOB})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# kalvo_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# One GoogleTest executable, registered with CTest. Tests run headless in UTC.
function(kalvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kalvo_testsupport GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;KALVO_BUILD_DIR=${CMAKE_BINARY_DIR};KALVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};KALVO_CAPI_HOST=${CMAKE_BINARY_DIR}/bin/kalvo-capi-host;${T_ENV}")
endfunction()

# kalvo_add_fuzzer(<name> SOURCE <file> LIBS <targets...> CORPUS <dir>)
# With KALVO_FUZZ (clang) a libFuzzer binary <name>; always a replay program
# <name>_replay that feeds every corpus file once, registered as a test.
function(kalvo_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
  if(KALVO_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  endif()
endfunction()

# kalvo_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(kalvo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
