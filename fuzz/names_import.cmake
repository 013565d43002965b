# Names import: vCard and CSV files come from other programs and from anyone who sends a
# contact, so every byte of them is outside input.
kalvo_add_fuzzer(names_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/names_import.cpp LIBS kalvo_names CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/names_import)
