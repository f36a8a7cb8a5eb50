# orv_add_icon_resource(TARGET ID id IMAGES image.png...)
# orv_add_cursor_resource(TARGET ID id HOTSPOT x y IMAGE image.png)
# Give the program TARGET an icon group (RT_GROUP_ICON, found by LoadIconW(MAKEINTRESOURCE(id)))
# of PNG images, or a cursor group (RT_GROUP_CURSOR, for LoadCursorW) of one PNG image with its
# hot spot, made at build time as the resource compiler lays them out: the group's directory
# names each image (RT_ICON or RT_CURSOR) by number, id * 16 + its index. Images are 1 to 256
# pixels square or not; anything but a PNG is refused.
set(ORV_ICON_RESOURCE_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/GenerateIconResources.cmake")

function(orv_icon_resource_command target kind id hotspot images)
    foreach(image IN LISTS images)
        get_filename_component(absolute "${image}" ABSOLUTE)
        list(APPEND absolutes "${absolute}")
    endforeach()
    string(REPLACE ";" "|" joined "${absolutes}")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_${kind}${id}.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DKIND=${kind}" "-DID=${id}" "-DHOTSPOT=${hotspot}"
                "-DIMAGES=${joined}" "-DOUTPUT=${output}" -P "${ORV_ICON_RESOURCE_GENERATOR}"
        DEPENDS ${absolutes} "${ORV_ICON_RESOURCE_GENERATOR}"
        COMMENT "${kind} ${id} of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    target_link_libraries(${target} PRIVATE PlatformWin32)
endfunction()

function(orv_add_icon_resource target)
    cmake_parse_arguments(ARG "" "ID" "IMAGES" ${ARGN})
    if(NOT ARG_ID MATCHES "^[0-9]+$" OR ARG_ID GREATER 4000 OR NOT ARG_IMAGES)
        message(FATAL_ERROR "orv_add_icon_resource(${target}): ID 1-4000 and IMAGES")
    endif()
    orv_icon_resource_command(${target} icon ${ARG_ID} "0|0" "${ARG_IMAGES}")
endfunction()

function(orv_add_cursor_resource target)
    cmake_parse_arguments(ARG "" "ID;IMAGE" "HOTSPOT" ${ARGN})
    list(LENGTH ARG_HOTSPOT spots)
    if(NOT ARG_ID MATCHES "^[0-9]+$" OR ARG_ID GREATER 4000 OR NOT ARG_IMAGE OR NOT spots EQUAL 2)
        message(FATAL_ERROR "orv_add_cursor_resource(${target}): ID 1-4000, HOTSPOT x y and IMAGE")
    endif()
    string(REPLACE ";" "|" hotspot "${ARG_HOTSPOT}")
    orv_icon_resource_command(${target} cursor ${ARG_ID} "${hotspot}" "${ARG_IMAGE}")
endfunction()
