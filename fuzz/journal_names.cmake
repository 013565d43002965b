# Journal and names-file readers: both files may have been edited by hand or by other
# programs, so every byte of them is outside input.
kalvo_add_fuzzer(journal_names SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/journal_names.cpp LIBS kalvo_calls CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/journal_names)
