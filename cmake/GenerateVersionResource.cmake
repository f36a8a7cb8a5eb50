# Writes OUTPUT, a C++ source holding a VS_VERSIONINFO block as resource "#1" of type "#16" that
# registers itself with the Win32 layer before main. Run by orv_add_version_resource with VERSION,
# COMPANY, PRODUCT and TRANSLATIONS ("llll:cccc" joined by "|"). Every node is laid out as
# Windows does: length, value length, type, key in UTF-16 with its NUL, padding to 4 bytes, the
# value, then each child on a 4-byte boundary.
cmake_minimum_required(VERSION 3.25)

# Little-endian hex of a number of the given byte count.
function(le_hex value bytes out)
    set(result "")
    foreach(i RANGE 1 ${bytes})
        math(EXPR byte "(${value} >> ((${i} - 1) * 8)) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
        string(SUBSTRING "${byte}" 2 -1 digits)
        string(LENGTH "${digits}" length)
        if(length EQUAL 1)
            set(digits "0${digits}")
        endif()
        string(APPEND result "${digits}")
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# UTF-16LE with its NUL; the texts are ASCII, anything else is refused so none changes silently.
function(utf16_hex text out)
    if(NOT text MATCHES "^[ -~]*$")
        message(FATAL_ERROR "version resource text is not printable ASCII: ${text}")
    endif()
    string(HEX "${text}" hex)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\100" hex "${hex}")
    set(${out} "${hex}0000" PARENT_SCOPE)
endfunction()

function(pad4 hexVar)
    set(hex "${${hexVar}}")
    string(LENGTH "${hex}" digits)
    math(EXPR remainder "(${digits} / 2) % 4")
    if(NOT remainder EQUAL 0)
        math(EXPR missing "4 - ${remainder}")
        foreach(i RANGE 1 ${missing})
            string(APPEND hex "00")
        endforeach()
    endif()
    set(${hexVar} "${hex}" PARENT_SCOPE)
endfunction()

# A node: valueLength is in the node's own unit (characters for text, bytes for binary). The node
# starts on a 4-byte boundary, so padding is counted from its own start.
function(version_node key valueHex valueLength type children out)
    utf16_hex("${key}" keyHex)
    set(node "000000000000${keyHex}")
    pad4(node)
    string(APPEND node "${valueHex}")
    foreach(child IN LISTS children)
        pad4(node)
        string(APPEND node "${child}")
    endforeach()
    string(LENGTH "${node}" digits)
    math(EXPR total "${digits} / 2")
    le_hex(${total} 2 lengthHex)
    le_hex(${valueLength} 2 valueLengthHex)
    le_hex(${type} 2 typeHex)
    string(SUBSTRING "${node}" 12 -1 rest)
    set(${out} "${lengthHex}${valueLengthHex}${typeHex}${rest}" PARENT_SCOPE)
endfunction()

function(string_node key text out)
    utf16_hex("${text}" valueHex)
    string(LENGTH "${text}" characters)
    math(EXPR characters "${characters} + 1")
    version_node("${key}" "${valueHex}" ${characters} 1 "" node)
    set(${out} "${node}" PARENT_SCOPE)
endfunction()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
list(GET parts 3 build)
foreach(part IN ITEMS major minor patch build)
    if(${part} GREATER 65535)
        message(FATAL_ERROR "version part above 65535: ${VERSION}")
    endif()
endforeach()
math(EXPR versionMS "(${major} << 16) | ${minor}")
math(EXPR versionLS "(${patch} << 16) | ${build}")
set(fixed "")
foreach(value IN ITEMS 0xFEEF04BD 0x00010000 ${versionMS} ${versionLS} ${versionMS} ${versionLS}
                       0x3F 0 0x00040004 1 0 0 0)
    le_hex(${value} 4 hex)
    string(APPEND fixed "${hex}")
endforeach()

string(REPLACE "|" ";" translations "${TRANSLATIONS}")
set(tables "")
set(pairs "")
foreach(translation IN LISTS translations)
    string(TOLOWER "${translation}" translation)
    string(REPLACE ":" "" tableKey "${translation}")
    string(SUBSTRING "${translation}" 0 4 language)
    string(SUBSTRING "${translation}" 5 4 codePage)
    le_hex(0x${language} 2 languageHex)
    le_hex(0x${codePage} 2 codePageHex)
    string(APPEND pairs "${languageHex}${codePageHex}")
    string_node("CompanyName" "${COMPANY}" company)
    string_node("ProductName" "${PRODUCT}" product)
    string_node("ProductVersion" "${VERSION}" productVersion)
    version_node("${tableKey}" "" 0 1 "${company};${product};${productVersion}" table)
    list(APPEND tables "${table}")
endforeach()
version_node("StringFileInfo" "" 0 1 "${tables}" stringFileInfo)
string(LENGTH "${pairs}" pairDigits)
math(EXPR pairBytes "${pairDigits} / 2")
version_node("Translation" "${pairs}" ${pairBytes} 0 "" translationVar)
version_node("VarFileInfo" "" 0 1 "${translationVar}" varFileInfo)
version_node("VS_VERSION_INFO" "${fixed}" 52 0 "${stringFileInfo};${varFileInfo}" block)

string(LENGTH "${block}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${block}")
file(WRITE "${OUTPUT}" "// Generated version resource ${VERSION}; do not edit.

#include \"win32/ResourceTable.h\"

namespace {

alignas(4) const BYTE block[] = {
    ${bytes}};
const Win32ResourceEntry table[] = {{u\"#1\", u\"#16\", block, ${size}}};
const Win32ResourceTableRegistration registration(table, 1);

}  // namespace
")
