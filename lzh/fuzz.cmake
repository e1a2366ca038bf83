# The LZH reader under libFuzzer (included by tests/fuzz/CMakeLists.txt): headers, every
# method's decoder, extraction into an exact buffer, and the DLL's command and wildcard reading.
set(lzh_fuzz_sources)
foreach(file archive crc16 crc16_clmul decode decode_entry huffman methods method_stored method_static_huffman
        method_lh1 method_lzs method_lz5 facade dos_names extract_command entry_info)
    list(APPEND lzh_fuzz_sources ${PROJECT_SOURCE_DIR}/lzh/${file}.cpp)
endforeach()
rondelay_fuzz_target(fuzz_lzh ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_lzh.cpp ${lzh_fuzz_sources})
rondelay_fuzz_target(fuzz_facade ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_facade.cpp
                     ${lzh_fuzz_sources})
