# CAPI message decoder: messages from the driver are outside input.
kalvo_add_fuzzer(capi_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/capi_decode.cpp LIBS kalvo_capi CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/capi_decode)
