# orv_add_version_resource(TARGET VERSION a.b.c.d [TRANSLATIONS llll:cccc...]
#                          [COMPANY text] [PRODUCT text])
# Gives the program TARGET its version resource (VS_VERSIONINFO, resource 1 of type 16), made at
# build time, which the Win32 layer's GetFileVersionInfoW serves for the program's own file. Each
# translation is a language id and a code page in hexadecimal ("0409:04b0" English, Unicode);
# each has a string table with "CompanyName" (default "Tervolt"), "ProductName" (default
# "Quorvel") and "ProductVersion" (VERSION). No translation gives a block whose translation list
# is empty.
set(ORV_VERSION_RESOURCE_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/GenerateVersionResource.cmake")

function(orv_add_version_resource target)
    cmake_parse_arguments(ARG "" "VERSION;COMPANY;PRODUCT" "TRANSLATIONS" ${ARGN})
    if(NOT ARG_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "orv_add_version_resource(${target}): VERSION a.b.c.d, not '${ARG_VERSION}'")
    endif()
    if(NOT DEFINED ARG_COMPANY)
        set(ARG_COMPANY "Tervolt")
    endif()
    if(NOT DEFINED ARG_PRODUCT)
        set(ARG_PRODUCT "Quorvel")
    endif()
    foreach(translation IN LISTS ARG_TRANSLATIONS)
        if(NOT translation MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
            message(FATAL_ERROR "orv_add_version_resource(${target}): translation llll:cccc, not '${translation}'")
        endif()
    endforeach()
    string(REPLACE ";" "|" translations "${ARG_TRANSLATIONS}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_Version.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DVERSION=${ARG_VERSION}" "-DCOMPANY=${ARG_COMPANY}"
                "-DPRODUCT=${ARG_PRODUCT}" "-DTRANSLATIONS=${translations}" "-DOUTPUT=${output}"
                -P "${ORV_VERSION_RESOURCE_GENERATOR}"
        DEPENDS "${ORV_VERSION_RESOURCE_GENERATOR}"
        COMMENT "Version resource of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    target_link_libraries(${target} PRIVATE PlatformWin32)
endfunction()
