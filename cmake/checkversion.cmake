# The version is the CMake project's; the files that must spell it out are checked against it, so
# that a release changes one line and the test names whatever was forgotten.
#   cmake -DVERSION=1.2 -DSOURCE=/path/to/tree -P checkversion.cmake
# A collection's version has three numbers, the project's may have two.
set(collection_version ${VERSION})
string(REGEX MATCHALL "[.]" dots "${VERSION}")
list(LENGTH dots dot_count)
if(dot_count EQUAL 1)
    string(APPEND collection_version ".0")
endif()
set(expected
    "app/Unit1.ui|>V${VERSION}<"
    "app/roipvox.1|\"roipvox ${VERSION}\""
    "cli/roipvoxctl.1|\"roipvoxctl ${VERSION}\""
    "data/org.example.roipvox.metainfo.xml|<release version=\"${VERSION}\""
    "data/changelog|roipvox (${VERSION})"
    "ansible/galaxy.yml|version: ${collection_version}"
    "ansible/examples/group_vars/roip_nodes.yml|roipvoxctl_version: \"${VERSION}\"")
set(stale)
foreach(entry ${expected})
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} file)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${entry}" ${start} -1 text)
    file(READ "${SOURCE}/${file}" content)
    string(FIND "${content}" "${text}" found)
    if(found EQUAL -1)
        list(APPEND stale "${file} (wants ${text})")
    endif()
endforeach()
if(stale)
    list(JOIN stale "\n  " listed)
    message(FATAL_ERROR "Not at version ${VERSION}:\n  ${listed}")
endif()
