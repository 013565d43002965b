# The real kalvo32 against kalvo-line, measured from outside: CONNECT_IND -> ALERT_REQ,
# calls per second without a call lost, start-up, memory and CPU per call with a long list.
# A program with its own main (not a Google Benchmark); run it as bench/line_bench.cpp says.
if(TARGET kalvo_e2e_support)
  add_executable(line_bench ${CMAKE_CURRENT_SOURCE_DIR}/line_bench.cpp)
  target_link_libraries(line_bench PRIVATE kalvo_e2e_support)
  target_include_directories(line_bench PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(line_bench kalvo32 kalvo-line)
endif()
