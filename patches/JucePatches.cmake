# Debian's JUCE modules with our fixes: every patch in patches/juce/ (Debian
# quilt style, `patch -p1` against the JUCE source tree) is applied at
# configure time to a copy of the modules it touches, in the build tree, and
# those module targets then compile the copy instead of /usr/share/juce/modules.
# Include this right after find_package (JUCE).

option (CORVEL_JUCE_PATCHES "Build against the patched copy of the JUCE modules (OFF: the system modules as they are, for comparisons)" ON)

if (NOT CORVEL_JUCE_PATCHES)
    return()
endif()

find_program (CORVEL_PATCH_PROGRAM patch)

if (NOT CORVEL_PATCH_PROGRAM)
    message (FATAL_ERROR "JUCE patches: the 'patch' program is missing (scripts/install-deps.sh installs it)")
endif()

file (GLOB corvel_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce/*.patch")
list (SORT corvel_juce_patches)

# A patch named NNNN-linux-... or NNNN-windows-... touches that system's code
# alone and is applied only when building for it; any other applies to all.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list (FILTER corvel_juce_patches EXCLUDE REGEX "/[0-9]+-windows-[^/]*$")
elseif (CMAKE_SYSTEM_NAME STREQUAL "Windows")
    list (FILTER corvel_juce_patches EXCLUDE REGEX "/[0-9]+-linux-[^/]*$")
else()
    list (FILTER corvel_juce_patches EXCLUDE REGEX "/[0-9]+-(linux|windows)-[^/]*$")
endif()

set (corvel_juce_copy "${CMAKE_BINARY_DIR}/juce-patched")

# JUCE's version, from the package and from the modules themselves: an upgrade
# in place keeps the modules' path, and the copy must follow it.
set (corvel_juce_core_header "${JUCE_MODULES_DIR}/juce_core/juce_core.h")
file (STRINGS "${corvel_juce_core_header}" corvel_juce_module_version REGEX "^[ \t]*version:" LIMIT_COUNT 1)
string (REGEX REPLACE "^[ \t]*version:[ \t]*" "" corvel_juce_module_version "${corvel_juce_module_version}")

if (NOT corvel_juce_module_version)
    message (FATAL_ERROR "JUCE patches: no version line in ${corvel_juce_core_header}")
endif()

# The modules the patches touch, from their "+++ b/modules/NAME/..." lines,
# and the files: a rebuilt package of the same version may change those.
set (corvel_patched_modules)
set (corvel_patched_files)
set (corvel_patches_digest "${JUCE_MODULES_DIR} JUCE ${JUCE_VERSION} modules ${corvel_juce_module_version}")

foreach (p IN LISTS corvel_juce_patches)
    file (STRINGS "${p}" targets REGEX "^\\+\\+\\+ b/modules/[A-Za-z0-9_]+/")

    foreach (line IN LISTS targets)
        string (REGEX REPLACE "^\\+\\+\\+ b/modules/([A-Za-z0-9_]+)/.*$" "\\1" module "${line}")
        string (REGEX REPLACE "^\\+\\+\\+ b/modules/([^\t]+).*$" "\\1" file "${line}")
        list (APPEND corvel_patched_modules ${module})
        list (APPEND corvel_patched_files ${file})
    endforeach()

    file (SHA256 "${p}" digest)
    string (APPEND corvel_patches_digest " ${digest}")
endforeach()

list (REMOVE_DUPLICATES corvel_patched_modules)
list (REMOVE_DUPLICATES corvel_patched_files)

# Watched too, so the next build reconfigures when one turns newer (dpkg keeps
# the package's times, so it may not; a new version moves JUCE's CMake files,
# which always does).
set (corvel_juce_watched "${corvel_juce_core_header}")

foreach (file IN LISTS corvel_patched_files)
    # (A file that a patch creates has no original.)
    if (EXISTS "${JUCE_MODULES_DIR}/${file}")
        file (SHA256 "${JUCE_MODULES_DIR}/${file}" digest)
        string (APPEND corvel_patches_digest " ${file} ${digest}")
        list (APPEND corvel_juce_watched "${JUCE_MODULES_DIR}/${file}")
    endif()
endforeach()

# An edited patch, like a changed original, copies and patches again at the next build.
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvel_juce_watched} ${corvel_juce_patches})

# Copy and patch again only when the patches (or the JUCE they apply to) changed.
set (stamp "${corvel_juce_copy}/patches.stamp")
set (applied "")

if (EXISTS "${stamp}")
    file (READ "${stamp}" applied)
endif()

if (NOT applied STREQUAL corvel_patches_digest)
    file (REMOVE_RECURSE "${corvel_juce_copy}")
    file (MAKE_DIRECTORY "${corvel_juce_copy}/modules")

    foreach (module IN LISTS corvel_patched_modules)
        if (NOT IS_DIRECTORY "${JUCE_MODULES_DIR}/${module}")
            message (FATAL_ERROR "JUCE patches: module ${module} is not in ${JUCE_MODULES_DIR}")
        endif()

        file (COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${corvel_juce_copy}/modules")
    endforeach()

    foreach (p IN LISTS corvel_juce_patches)
        get_filename_component (name "${p}" NAME)

        foreach (mode --dry-run "")
            execute_process (COMMAND "${CORVEL_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --silent ${mode} -i "${p}"
                WORKING_DIRECTORY "${corvel_juce_copy}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

            if (NOT result EQUAL 0)
                file (REMOVE_RECURSE "${corvel_juce_copy}")
                message (FATAL_ERROR "JUCE patches: ${name} does not apply cleanly to the JUCE modules in "
                    "${JUCE_MODULES_DIR} (JUCE ${JUCE_VERSION}); refresh it for this JUCE or remove it.\n${output}")
            endif()
        endforeach()

        message (STATUS "JUCE patches: applied ${name}")
    endforeach()

    file (WRITE "${stamp}" "${corvel_patches_digest}")
endif()

# Point each patched module target at the copy. Headers first: the copy's
# parent folder goes before the system one on juce_core, which every module
# links, so any target sees one version of a patched module.
foreach (module IN LISTS corvel_patched_modules)
    get_target_property (sources ${module} INTERFACE_SOURCES)
    string (REPLACE "${JUCE_MODULES_DIR}/${module}/" "${corvel_juce_copy}/modules/${module}/" patched "${sources}")

    if (patched STREQUAL sources)
        message (FATAL_ERROR "JUCE patches: the sources of ${module} are not under ${JUCE_MODULES_DIR}; cannot swap in the patched copy")
    endif()

    set_target_properties (${module} PROPERTIES
        INTERFACE_SOURCES "${patched}"
        INTERFACE_JUCE_MODULE_PATH "${corvel_juce_copy}/modules")
endforeach()

if (corvel_patched_modules)
    foreach (module juce_core ${corvel_patched_modules})
        get_target_property (dirs ${module} INTERFACE_INCLUDE_DIRECTORIES)
        set_target_properties (${module} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${corvel_juce_copy}/modules;${dirs}")
    endforeach()
endif()
