# Makes the delay-import object of one DLL from its .def file: the DLL is
# loaded on the first call of one of its functions, and the code still calls
# each function by its own name.
#
#   cmake -DDEF=x.def -DOUT=x_delay.obj -DWORK=dir -DDLLTOOL=.. -DAR=.. -DLD=.. -DOBJCOPY=..
#         -P delay_import.cmake
#
# binutils' dlltool puts the delay-import tables into the .idata sections of
# the ordinary imports, where the linker leaves the slots' relocations unapplied:
# the first call would jump to address 0. So the library's members are joined
# in their order (head, one thunk per function, tail), which keeps the slots
# in step with the names, and the tables moved into data sections of their own.

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(dll ${DEF} NAME_WE)

function(run)
    execute_process(COMMAND ${ARGV} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "${ARGV}: ${out}")
    endif()
endfunction()

# The library's name becomes part of its symbols: one per DLL keeps them apart.
run(${DLLTOOL} --kill-at --input-def ${DEF} --output-delaylib ${dll}.a)
run(${AR} x ${dll}.a)
file(GLOB heads ${WORK}/*_h.o)
file(GLOB thunks ${WORK}/*_s[0-9]*.o)
file(GLOB tails ${WORK}/*_t.o)
list(SORT thunks)
set(members ${heads} ${thunks} ${tails})
# The thunks' table entries are not even marked as loaded data; the .idata
# names alone made the linker place them.
set(moves)
foreach(move .idata$5=.data$delay_iat .idata$4=.rdata$delay_int .idata$6=.rdata$delay_names
             .idata$7=.rdata$delay_dll)
    list(APPEND moves --rename-section ${move},contents,alloc,load,data)
endforeach()
foreach(member ${members})
    run(${OBJCOPY} ${moves} --remove-section .idata$2 ${member})
endforeach()
run(${LD} -r -o ${OUT} ${members})
