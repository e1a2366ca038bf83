# Compile settings shared by every target of the project.
#
# Program code (everything that ends up in RONDELAY.EXE or UNLHA32.DLL) is
# built the same way on both presets: no exceptions, no RTTI, warnings as
# errors, and string literals turned into CP932 so tests see the real bytes.

set(RONDELAY_WARNINGS -Wall -Wextra -Wshadow -Werror)
set(RONDELAY_CHARSET -finput-charset=UTF-8 -fexec-charset=CP932)

function(rondelay_program_code target)
    target_compile_options(${target} PRIVATE ${RONDELAY_WARNINGS} ${RONDELAY_CHARSET}
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()

# Host-only code (tests, tools, the simulated Windows) keeps exceptions, which
# GoogleTest wants, but shares the warnings and the charset.
function(rondelay_host_code target)
    target_compile_options(${target} PRIVATE ${RONDELAY_WARNINGS} ${RONDELAY_CHARSET})
endfunction()

# Windows binaries: static libgcc and libstdc++, so only system DLLs are imported.
function(rondelay_windows_binary target)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -s)
endfunction()
