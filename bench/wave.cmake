# ReadWaveBlock: reading, decimating, mixing down and line-coding one block of every rate class.
kalvo_add_bench(wave_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_bench.cpp LIBS kalvo_answering)
