# Installs the build into a fresh prefix and checks what a desktop needs of it; then writes the
# per-user desktop entries the way scripts/run.sh does and checks those.
cmake_minimum_required(VERSION 3.25)
foreach(variable BUILD_DIR SOURCE_DIR WORK_DIR BINDIR LIBDIR DATADIR)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} must be set")
    endif()
endforeach()

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# Checks a desktop entry: the lines it must hold, the keys it must not have, and
# desktop-file-validate's verdict where the tool is installed.
function(check_entry path)
    cmake_parse_arguments(ARG "" "" "LINES;WITHOUT" ${ARGN})
    if(NOT EXISTS "${path}")
        fail("missing: ${path}")
    endif()
    file(STRINGS "${path}" lines ENCODING UTF-8)
    foreach(line IN LISTS ARG_LINES)
        if(NOT line IN_LIST lines)
            fail("${path} lacks the line '${line}'; it holds:\n" ${lines})
        endif()
    endforeach()
    foreach(key IN LISTS ARG_WITHOUT)
        foreach(line IN LISTS lines)
            if(line MATCHES "^${key}(\\[.*\\])?=")
                fail("${path} must not have '${line}'")
            endif()
        endforeach()
    endforeach()
    find_program(validate desktop-file-validate)
    if(validate)
        execute_process(COMMAND "${validate}" "${path}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT result EQUAL 0)
            fail("desktop-file-validate refuses ${path}:\n${out}")
        endif()
    else()
        message(STATUS "desktop-file-validate is not installed: ${path} not validated")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# The Exec line of an entry that starts `program` with `codes` after it, by the one rule of all the
# project's entries; its value starts with `form`, the way that rule starts such a path.
include("${SOURCE_DIR}/cmake/DesktopEntryExec.cmake")
function(exec_line out program form codes)
    vantorel_desktop_exec(exec "${program}")
    string(FIND "${exec}" "${form}" at)
    if(NOT at EQUAL 0)
        fail("the Exec value for ${program} does not start with '${form}': ${exec}")
    endif()
    set(${out} "Exec=${exec}${codes}" PARENT_SCOPE)
endfunction()

# Makes `program` a script that notes how it was started, launches the entry as a desktop does
# (GLib's `gio launch`, with `arguments`), and checks that the program ran with them.
find_program(gio gio REQUIRED)
function(check_launch entry program)
    set(marker "${WORK_DIR}/started")
    file(REMOVE "${marker}")
    file(WRITE "${program}" "#!/bin/sh\nprintf '%s|%s' \"\$0\" \"\$*\" > \"\$MARKER\"\n")
    file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "MARKER=${marker}" "${gio}" launch "${entry}" ${ARGN}
                    RESULT_VARIABLE result ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        fail("gio launch ${entry} failed:\n${out}")
    endif()
    foreach(attempt RANGE 50)
        if(EXISTS "${marker}")
            file(READ "${marker}" started)
            if(NOT started STREQUAL "")
                break()
            endif()
        endif()
        execute_process(COMMAND sleep 0.1)
    endforeach()
    string(JOIN " " arguments ${ARGN})
    if(NOT started STREQUAL "${program}|${arguments}")
        fail("${entry} did not start ${program} with '${arguments}'; started: '${started}'")
    endif()
endfunction()
# A "%" that GLib cannot take in a program's path (the entries start it through env), a blank, and
# characters a shell would expand.
set(prefix "${WORK_DIR}/prefix with space 100%u $x `y")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    fail("cmake --install failed:\n${out}")
endif()

foreach(file "${BINDIR}/vantorel" "${BINDIR}/glimmerwick" "${DATADIR}/icons/hicolor/scalable/apps/vantorel.svg"
             "${DATADIR}/icons/hicolor/scalable/apps/glimmerwick.svg")
    if(NOT EXISTS "${prefix}/${file}")
        fail("cmake --install left out ${file}")
    endif()
endforeach()

exec_line(exec "${prefix}/${BINDIR}/vantorel" "/usr/bin/env " " %u")
check_entry("${prefix}/${DATADIR}/applications/vantorel.desktop"
            LINES "Name=Vantorel" "${exec}" "StartupWMClass=Vantorel")
# The widget is a program of its own in the desktop's list: no link handler, and its windows are
# not taken for the application's.
exec_line(exec "${prefix}/${BINDIR}/glimmerwick" "/usr/bin/env " "")
check_entry("${prefix}/${DATADIR}/applications/glimmerwick.desktop"
            LINES "Name=Latest Reviews" "${exec}" "StartupWMClass=Glimmerwick" "Icon=glimmerwick"
            WITHOUT "MimeType" "NoDisplay" "Hidden")

# The installed widget starts with the libraries of the install tree.
execute_process(COMMAND "${prefix}/${BINDIR}/glimmerwick" --render small "${WORK_DIR}/small.png" --placeholder
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK_DIR}/small.png")
    fail("the installed glimmerwick does not run (${result}):\n${out}")
endif()

# The installed entries start the installed programs (replaced by probes now that they were run).
check_launch("${prefix}/${DATADIR}/applications/vantorel.desktop" "${prefix}/${BINDIR}/vantorel" "vantorel://x")
check_launch("${prefix}/${DATADIR}/applications/glimmerwick.desktop" "${prefix}/${BINDIR}/glimmerwick")

# scripts/run.sh's entries, for programs that stay in the build folder; here ones whose path holds
# "=", which KDE (like env) takes for a variable, alone or with "%": they start it through sh.
set(sh [[/bin/sh -c "exec \\"\\$0\\" \\"\\$@\\"" ]])
foreach(name "build a=b 100%u \"q\"" "a=b")
    set(build "${WORK_DIR}/${name}")
    set(data "${WORK_DIR}/data ${name}")
    file(MAKE_DIRECTORY "${build}/app" "${build}/widget")
    execute_process(COMMAND "${SOURCE_DIR}/scripts/install-desktop-entries.sh" "${build}" "${data}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        fail("scripts/install-desktop-entries.sh failed:\n${out}")
    endif()
    exec_line(exec "${build}/app/vantorel" "${sh}" " %u")
    check_entry("${data}/applications/vantorel.desktop" LINES "${exec}")
    exec_line(exec "${build}/widget/glimmerwick" "${sh}" "")
    check_entry("${data}/applications/glimmerwick.desktop" LINES "${exec}" "Name=Latest Reviews" WITHOUT "MimeType")
    check_launch("${data}/applications/vantorel.desktop" "${build}/app/vantorel" "vantorel://x")
    check_launch("${data}/applications/glimmerwick.desktop" "${build}/widget/glimmerwick")
    if(NOT EXISTS "${data}/icons/hicolor/scalable/apps/glimmerwick.svg")
        fail("scripts/install-desktop-entries.sh left out the widget's icon")
    endif()
endforeach()
