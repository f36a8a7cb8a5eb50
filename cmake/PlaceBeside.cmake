# cmake -DSOURCE=... -DDESTINATION=... -DTAG=... -P PlaceBeside.cmake
# Brings a copy of a library up to date beside a program. Several programs share a folder and
# ninja builds them at once, so two copies of the same library may run together: each writes a
# file of its own (TAG names the program) and renames it over the old copy, which is atomic, so
# neither sees the other's half-written file and a program already running keeps its own.
foreach(variable SOURCE DESTINATION TAG)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "PlaceBeside.cmake: ${variable} is not set")
    endif()
endforeach()
if(EXISTS "${DESTINATION}")
    file(SHA256 "${SOURCE}" sourceDigest)
    file(SHA256 "${DESTINATION}" destinationDigest)
    if(sourceDigest STREQUAL destinationDigest)
        return()
    endif()
endif()
set(staging "${DESTINATION}.${TAG}.part")
file(COPY_FILE "${SOURCE}" "${staging}")
file(RENAME "${staging}" "${DESTINATION}")
