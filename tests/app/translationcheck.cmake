# The build's translation check passes the translation in the tree and stops at each way a
# translation can fall behind the sources, naming the text.
#   cmake -DLUPDATE=lupdate -DTS=roipvox_en.ts -DSOURCES=a.ui,b.cpp -DINCLUDE=tree -DCHECK=checktranslation.cmake -DWORK=dir -P translationcheck.cmake
file(READ "${TS}" complete)
set(read "<source>1.Ler</source>\n        <translation>1.Read</translation>")
set(write "<message>\n        <source>2.Gravar</source>\n        <translation>2.Write</translation>\n    </message>\n")
set(gone "<message>\n        <source>Texto antigo</source>\n        <translation>Old text</translation>\n    </message>\n")
foreach(variable read write)
    string(FIND "${complete}" "${${variable}}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The fixture expects this entry in ${TS}:\n${${variable}}")
    endif()
endforeach()

string(REPLACE "${read}" "<source>1.Ler</source>\n        <translation type=\"unfinished\">1.Read</translation>"
       unfinished "${complete}")
string(REPLACE "${write}" "" missing "${complete}")
string(REPLACE "${write}" "${write}    ${gone}" obsolete "${complete}")

# case, then what the check must say; "" for a translation that passes
set(cases "complete|" "unfinished|unfinished: 1.Ler" "missing|unfinished: 2.Gravar" "obsolete|vanished: Texto antigo")
file(MAKE_DIRECTORY "${WORK}")
set(failed)
foreach(entry ${cases})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 case)
    list(LENGTH parts length)
    set(expected "")
    if(length GREATER 1)
        list(GET parts 1 expected)
    endif()
    file(WRITE "${WORK}/${case}.ts" "${${case}}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DLUPDATE=${LUPDATE} -DTS=${WORK}/${case}.ts
                            -DSTAMP=${WORK}/${case}.checked -DSOURCES=${SOURCES}
                            -DINCLUDE=${INCLUDE} -P "${CHECK}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "")
        if(NOT status EQUAL 0)
            list(APPEND failed "${case}: refused\n${output}")
        endif()
    elseif(status EQUAL 0)
        list(APPEND failed "${case}: passed")
    else()
        string(FIND "${output}" "${expected}" named)
        if(named EQUAL -1)
            list(APPEND failed "${case}: does not name '${expected}'\n${output}")
        endif()
    endif()
endforeach()
if(failed)
    list(JOIN failed "\n" listed)
    message(FATAL_ERROR "${listed}")
endif()
