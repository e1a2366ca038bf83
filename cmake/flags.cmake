# Compile settings shared by every target of the project.
#
# Program code (everything that ends up in RONDELAY.EXE or UNLHA32.DLL) is
# built the same way on both presets: no exceptions, no RTTI, warnings as
# errors, and string literals turned into CP932 so tests see the real bytes.

set(RONDELAY_WARNINGS -Wall -Wextra -Wshadow -Werror)
set(RONDELAY_CHARSET -finput-charset=UTF-8 -fexec-charset=CP932)

# In the Windows binaries nothing unwinds (no exceptions), so unwind tables are
# dead weight; each function in its own section lets the linker drop the unused
# ones. Data is not split so: in sections of their own, the large zeroed records
# (the archive listing) would be stored in the file instead of costing nothing.
if(WIN32)
    set(RONDELAY_SIZE_OPTIONS -fno-asynchronous-unwind-tables -ffunction-sections)
    # The same commit builds the same bytes wherever it is checked out: file
    # names that reach the binaries (__FILE__, debug records) are relative to
    # the source and build folders.
    list(APPEND RONDELAY_SIZE_OPTIONS -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
         -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()

function(rondelay_program_code target)
    target_compile_options(${target} PRIVATE ${RONDELAY_WARNINGS} ${RONDELAY_CHARSET}
        ${RONDELAY_SIZE_OPTIONS} $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()

# Host-only code (tests, tools, the simulated Windows) keeps exceptions, which
# GoogleTest wants, but shares the warnings and the charset.
function(rondelay_host_code target)
    target_compile_options(${target} PRIVATE ${RONDELAY_WARNINGS} ${RONDELAY_CHARSET})
endfunction()

# Windows binaries: static libgcc and libstdc++, so only system DLLs are imported;
# unused functions dropped. The relocations stay (no --disable-reloc-section),
# so the system may load the binary at a random address. No link time in the
# header: two builds of one commit are the same file.
function(rondelay_windows_binary target)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -s -Wl,--gc-sections
                        -Wl,--no-insert-timestamp)
endfunction()

# The shipped binaries say their size at every build: small is a feature.
function(rondelay_print_size target file_name)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND stat -c "${file_name} size: %s bytes" $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

# Every import of a shipped binary is there on Windows 98 and on NT 4.0, by
# the table of each function's first Windows (tools/import_versions.txt);
# the .def files name the functions of the delay-loaded DLLs.
function(rondelay_check_imports target)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_imports.py
                ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}> ${ARGN}
        VERBATIM)
endfunction()
