# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Writes the installed launcher: Exec= and Icon= name the installed executable and icon by
# their absolute paths, quoted and escaped by the Desktop Entry rules so that any prefix, one
# with spaces or shell characters too, names the right files.
# In: DESKTOP_IN (the template), DESKTOP_OUT (the launcher to write), PREFIX (the install prefix),
# APP_ID (the application id, the installed icon's name), and optionally BINDIR (the executable's folder under PREFIX; the prefix itself when unset or ".")
# and ICON_NAME (the icon's name in the icon theme; the installed 128 px file's path when unset).

# The escapes of a string value: what a reader undoes before it looks at the value.
function(desktop_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REGEX REPLACE "^ " "\\\\s" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One argument of Exec=: in double quotes when it holds a reserved character, with the four
# characters that stay special inside them escaped, and "%" doubled so it is no field code.
function(desktop_exec_argument out arg)
    set(reserved " \t\n\"'\\><~|&;$*?#()`")
    string(LENGTH "${reserved}" count)
    math(EXPR last "${count} - 1")
    set(quote FALSE)
    foreach(i RANGE ${last})
        string(SUBSTRING "${reserved}" ${i} 1 c)
        string(FIND "${arg}" "${c}" at)
        if(NOT at EQUAL -1)
            set(quote TRUE)
        endif()
    endforeach()
    if(quote)
        string(REPLACE "\\" "\\\\" arg "${arg}")
        string(REPLACE "\"" "\\\"" arg "${arg}")
        string(REPLACE "`" "\\`" arg "${arg}")
        string(REPLACE "$" "\\$" arg "${arg}")
        set(arg "\"${arg}\"")
    endif()
    string(REPLACE "%" "%%" arg "${arg}")
    desktop_string(arg "${arg}")
    set(${out} "${arg}" PARENT_SCOPE)
endfunction()

if(NOT APP_ID)
    message(FATAL_ERROR "desktop_entry.cmake: APP_ID is not set")
endif()
if(NOT DEFINED BINDIR OR BINDIR STREQUAL "" OR BINDIR STREQUAL ".")
    set(executable "${PREFIX}/tamble95")
else()
    set(executable "${PREFIX}/${BINDIR}/tamble95")
endif()
desktop_exec_argument(TAMBLE_EXEC "${executable}")
if(ICON_NAME)
    desktop_string(TAMBLE_ICON "${ICON_NAME}")
else()
    desktop_string(TAMBLE_ICON "${PREFIX}/share/icons/hicolor/128x128/apps/${APP_ID}.png")
endif()
configure_file("${DESKTOP_IN}" "${DESKTOP_OUT}" @ONLY)
