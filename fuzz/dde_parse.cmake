# DDE frame parser: every byte a network peer sends goes through it first.
kalvo_add_fuzzer(dde_parse SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/dde_parse.cpp LIBS kalvo_dde CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/dde_parse)
