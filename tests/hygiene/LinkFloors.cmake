# cmake -DLIBRARIES=<list> -DROOM=<folder> -DTABLE=<floors table> -DNM=<nm> [-DCXXFILT=<c++filt>]
#     -P LinkFloors.cmake
#
# The floors as the linker sees them, after the build. The include check reads what a file names;
# a function declared on one floor and defined on a higher one passes it, since the lower floor
# includes only its own header. Its library then needs a symbol from a library above it, which
# only the programs that link both resolve. This check fails on that, and on a library linked
# (target_link_libraries) against the floors.
#
# LIBRARIES is the file tests/hygiene/CMakeLists.txt writes at generation time, one fact a line:
#   library <name> <its folder, relative to the room>
#   link <name> <library of the room it links>
#   object <name> <object file>
# An object file stands on the floor of its source's folder (CMake names an object after its
# source, below "CMakeFiles/<name>.dir/"); a library stands on the highest floor of its objects,
# or on its own folder's floor when it has none. Every undefined symbol of an object that some
# object of the room defines must be defined on the object's own floor or below; every library a
# library links must stand on a lower floor, or be of the same folder.
cmake_minimum_required(VERSION 3.25)

foreach(variable LIBRARIES ROOM TABLE NM)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "usage: cmake -DLIBRARIES=<file> -DROOM=<folder> -DTABLE=<file> -DNM=<nm> -P LinkFloors.cmake")
    endif()
endforeach()

set(errors 0)
macro(report text)
    message("${text}")
    math(EXPR errors "${errors} + 1")
endmacro()

# The table's folders and floors (its exceptions are the include check's).
file(STRINGS "${TABLE}" table_lines)
set(folders "")
foreach(line IN LISTS table_lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^except[ \t]")
        continue()
    endif()
    if(line MATCHES "^([^ \t#]+)[ \t]+([0-9]+)$")
        list(APPEND folders "${CMAKE_MATCH_1}")
        set(floor_of_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
endforeach()

# The table folder holding a room-relative path, longest first; "" when none does.
function(folder_of path out)
    get_filename_component(directory "${path}" DIRECTORY)
    set(best "")
    set(best_length -1)
    foreach(folder IN LISTS folders)
        if(folder STREQUAL ".")
            set(length 0)
        elseif(directory STREQUAL folder OR directory MATCHES "^${folder}/")
            string(LENGTH "${folder}" length)
        else()
            continue()
        endif()
        if(length GREATER best_length)
            set(best "${folder}")
            set(best_length ${length})
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The libraries, their links and their objects, each object placed on its floor.
file(STRINGS "${LIBRARIES}" fact_lines)
set(libraries "")
set(objects "")
foreach(line IN LISTS fact_lines)
    if(line MATCHES "^library ([^ ]+) (.+)$")
        set(name "${CMAKE_MATCH_1}")
        list(APPEND libraries "${name}")
        set(dir_of_${name} "${CMAKE_MATCH_2}")
        set(links_of_${name} "")
        folder_of("${CMAKE_MATCH_2}/library" folder)
        set(folder_of_${name} "${folder}")
        set(library_floor_${name} -1)
        if(NOT folder STREQUAL "")
            set(library_floor_${name} "${floor_of_${folder}}")
        endif()
        set(highest_${name} -1)
    elseif(line MATCHES "^link ([^ ]+) ([^ ]+)$")
        list(APPEND links_of_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^object ([^ ]+) (.+)$")
        set(name "${CMAKE_MATCH_1}")
        set(object "${CMAKE_MATCH_2}")
        set(folder "")
        if(object MATCHES "/CMakeFiles/[^/]+\\.dir/(.+)\\.o(bj)?$")
            string(REPLACE "__/" "../" relative "${CMAKE_MATCH_1}")
            cmake_path(SET source NORMALIZE "${dir_of_${name}}/${relative}")
            if(NOT source MATCHES "^\\.\\./")
                folder_of("${source}" folder)
            endif()
        endif()
        if(folder STREQUAL "")
            # A source outside the room's folders (generated, or shared): the library's folder.
            set(folder "${folder_of_${name}}")
            set(source "${dir_of_${name}}/${relative}")
        endif()
        if(folder STREQUAL "")
            report("${ROOM}: ${object} of ${name} stands in no folder of ${TABLE}")
            continue()
        endif()
        list(APPEND objects "${object}")
        set(source_of_${object} "${source}")
        set(object_floor_${object} "${floor_of_${folder}}")
        if(floor_of_${folder} GREATER highest_${name})
            set(highest_${name} "${floor_of_${folder}}")
            set(folder_of_${name} "${folder}")
        endif()
    elseif(NOT line STREQUAL "")
        message(FATAL_ERROR "${LIBRARIES}: cannot read the line \"${line}\"")
    endif()
endforeach()
foreach(name IN LISTS libraries)
    if(highest_${name} GREATER -1)
        set(library_floor_${name} "${highest_${name}}")
    endif()
endforeach()

# Links: down the floors, or within one folder.
foreach(name IN LISTS libraries)
    list(REMOVE_DUPLICATES links_of_${name})
    foreach(linked IN LISTS links_of_${name})
        if(NOT linked IN_LIST libraries OR linked STREQUAL name)
            continue()
        endif()
        if(library_floor_${linked} GREATER library_floor_${name}
           OR (library_floor_${linked} EQUAL library_floor_${name}
               AND NOT folder_of_${linked} STREQUAL folder_of_${name}))
            report("${ROOM}: ${name} (${folder_of_${name}}, floor ${library_floor_${name}}) links ${linked} (${folder_of_${linked}}, floor ${library_floor_${linked}})")
        endif()
    endforeach()
endforeach()

list(LENGTH objects object_count)
if(object_count EQUAL 0)
    message(FATAL_ERROR "${ROOM}: no object files in ${LIBRARIES}; build before this check")
endif()

# One nm over every object: "<object>: <symbol> <type> ..." a line (POSIX format).
function(run_nm which out)
    execute_process(COMMAND "${NM}" -A -P ${which} ${objects}
        OUTPUT_VARIABLE text ERROR_VARIABLE failure RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed: ${failure}")
    endif()
    string(REPLACE ";" "\\;" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The lowest floor that defines each symbol (weak definitions count: each inline copy is one).
run_nm("--defined-only;--extern-only" defined_lines)
set(defined_count 0)
foreach(line IN LISTS defined_lines)
    if(NOT line MATCHES "^(.+): ([^ ]+) ([A-Za-z]) ")
        continue()
    endif()
    set(object "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    set(type "${CMAKE_MATCH_3}")
    # Local symbols (lower-case types, but weak ones) resolve nothing outside their object; a
    # name that is not a C or C++ linker name (versioned, odd characters) is not the room's.
    if(type MATCHES "^[abdgnrst]$" OR NOT symbol MATCHES "^[A-Za-z0-9_.]+$")
        continue()
    endif()
    set(floor "${object_floor_${object}}")
    if(NOT DEFINED lowest_${symbol})
        math(EXPR defined_count "${defined_count} + 1")
    elseif(NOT floor LESS lowest_${symbol})
        continue()
    endif()
    set(lowest_${symbol} "${floor}")
    set(where_${symbol} "${source_of_${object}}")
endforeach()

run_nm(--undefined-only undefined_lines)
set(faults "")
foreach(line IN LISTS undefined_lines)
    if(NOT line MATCHES "^(.+): ([^ ]+) [Uvw]")
        continue()
    endif()
    set(object "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    if(NOT symbol MATCHES "^[A-Za-z0-9_.]+$" OR NOT DEFINED lowest_${symbol})
        continue()  # outside the room: platform layers, the standard library, the sanitizers
    endif()
    set(floor "${object_floor_${object}}")
    if(lowest_${symbol} GREATER floor)
        list(APPEND faults "${source_of_${object}}|${floor}|${symbol}")
    endif()
endforeach()

foreach(fault IN LISTS faults)
    string(REPLACE "|" ";" parts "${fault}")
    list(GET parts 0 source)
    list(GET parts 1 floor)
    list(GET parts 2 symbol)
    set(shown "${symbol}")
    if(CXXFILT)
        execute_process(COMMAND "${CXXFILT}" "${symbol}" OUTPUT_VARIABLE shown
            OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    report("${ROOM}/${source} (floor ${floor}) needs ${shown}, defined above it in ${ROOM}/${where_${symbol}} (floor ${lowest_${symbol}})")
endforeach()

if(errors GREATER 0)
    message(FATAL_ERROR "${ROOM}: ${errors} symbol(s) or link(s) against the floors")
endif()
list(LENGTH libraries library_count)
message("${ROOM}: ${library_count} libraries, ${object_count} objects, ${defined_count} symbols defined, every one needed on its floor or above")
