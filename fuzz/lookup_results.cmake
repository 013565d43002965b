# Directory results: the result files and library records come from other programs.
kalvo_add_fuzzer(lookup_results SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/lookup_results.cpp LIBS kalvo_lookup CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/lookup_results)
