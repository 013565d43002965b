# Names lookup: the in-memory index against the full scan of the file, and loading a long
# journal against a large names file.
kalvo_add_bench(names_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/names_bench.cpp LIBS kalvo_calls)
target_compile_definitions(names_bench PRIVATE KALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
