# Reading a settings store of 100,000 values: the parse of the file and LoadSettings on it.
kalvo_add_bench(settings_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/settings_bench.cpp LIBS kalvo_settings)
