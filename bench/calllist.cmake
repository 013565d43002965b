# The call list with 100,000 rows: loading, sorting, drawing a screenful, shortening a cell.
if(TARGET kalvo_shell_ui)
  kalvo_add_bench(bench_calllist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CallList_bench.cpp LIBS kalvo_shell_ui)
endif()
