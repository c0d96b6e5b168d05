# Fails when a translation does not cover the sources as they are: an entry left unfinished, a
# text the sources have and the translation lacks, or an entry the sources no longer have.
#   cmake -DLUPDATE=lupdate -DTS=roipvox_en.ts -DSTAMP=out.checked -DSOURCES=a.ui,b.cpp -DINCLUDE=tree
#         -P checktranslation.cmake
string(REPLACE "," ";" SOURCES "${SOURCES}")
get_filename_component(name "${TS}" NAME)
set(scratch "${STAMP}.ts")
configure_file("${TS}" "${scratch}" COPYONLY)
execute_process(COMMAND "${LUPDATE}" -silent -locations none -I "${INCLUDE}" ${SOURCES} -ts "${scratch}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR output MATCHES "unknown namespace/class")
    message(FATAL_ERROR "lupdate failed on ${name}:\n${output}")
endif()
file(READ "${scratch}" content)
string(REGEX MATCH "type=\"(unfinished|vanished|obsolete)\"" incomplete "${content}")
if(incomplete)
    # Which ones, for the person who fixes it.
    string(REGEX MATCHALL "<source>[^<]*</source>[^<]*<translation type=\"(unfinished|vanished|obsolete)\"" bad
           "${content}")
    set(listed)
    foreach(entry ${bad})
        string(REGEX REPLACE "<source>([^<]*)</source>.*type=\"([a-z]+)\"" "  \\2: \\1" line "${entry}")
        string(APPEND listed "${line}\n")
    endforeach()
    message(FATAL_ERROR "${name} is not complete; run ./dev translations and translate in Qt Linguist:\n${listed}")
endif()
file(REMOVE "${scratch}")
file(TOUCH "${STAMP}")
