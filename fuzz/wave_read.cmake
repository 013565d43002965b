# Announcement reader: a WAV picked in the settings may be damaged or made to harm, so every
# byte of it is outside input. The seeds are made by wave_read_seeds.py.
kalvo_add_fuzzer(wave_read SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/wave_read.cpp LIBS kalvo_answering CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/wave_read)
