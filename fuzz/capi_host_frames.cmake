# Frames between kalvo32 and kalvo-capi-host: both sides parse what the other sends.
kalvo_add_fuzzer(capi_host_frames SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/capi_host_frames.cpp LIBS kalvo_platform CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/capi_host_frames)
