# What Windows shows of a program without running it: the icon of Explorer,
# the Start menu and the task bar, and the Details tab of its Properties
# (product, description, version, publisher, original file name). Windows
# reads both from resources that windres compiles into the executable.
enable_language (RC)

# The programs' Details tab, the installer and its entry in the list of
# installed programs name the publisher (CORVEL_PUBLISHER, top level).
set (CORVEL_COPYRIGHT "Copyright (C) ${CORVEL_PUBLISHER}")

# The version as Windows numbers it, four fields, the missing ones 0:
# 1.0.3 is 1.0.3.0 (the installer's form) or 1,0,3,0 (the resources' form).
set (corvel_version_fields)

foreach (field MAJOR MINOR PATCH TWEAK)
    if ("${PROJECT_VERSION_${field}}" STREQUAL "")
        list (APPEND corvel_version_fields 0)
    else()
        list (APPEND corvel_version_fields ${PROJECT_VERSION_${field}})
    endif()
endforeach()

list (JOIN corvel_version_fields "." CORVEL_WINDOWS_VERSION)
list (JOIN corvel_version_fields "," corvel_windows_version_commas)

# One icon for every program and for the installer, made from the art at
# configure time by the build machine's juceaide (a large picture and a small
# one; juceaide scales them to the sizes Windows asks for).
set (CORVEL_WINDOWS_ICON ${PROJECT_BINARY_DIR}/resources/Corvel.ico)
set (corvel_icon_art ${PROJECT_SOURCE_DIR}/resources/corvel-icon-256.png ${PROJECT_SOURCE_DIR}/resources/corvel-icon-48.png)
get_target_property (corvel_juceaide juce::juceaide IMPORTED_LOCATION)
file (MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/resources)

execute_process (COMMAND ${corvel_juceaide} winicon ${CORVEL_WINDOWS_ICON} ${corvel_icon_art}
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if (failed OR NOT EXISTS ${CORVEL_WINDOWS_ICON})
    message (FATAL_ERROR "juceaide (${corvel_juceaide}) could not make ${CORVEL_WINDOWS_ICON}: ${output}")
endif()

set_property (DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvel_icon_art})

set (corvel_windows_resources_template ${CMAKE_CURRENT_LIST_DIR}/WindowsResources.rc.in)

# Gives the executable <target> the icon and a version resource whose file
# description is <description>.
function (corvel_add_windows_resources target description)
    # Resource strings double their quotes.
    string (REPLACE "\"" "\"\"" CORVEL_RC_DESCRIPTION "${description}")
    set (CORVEL_RC_VERSION_NUMBERS ${corvel_windows_version_commas})
    set (CORVEL_RC_ORIGINAL_NAME "$<TARGET_FILE_NAME:${target}>")
    set (CORVEL_RC_INTERNAL_NAME ${target})

    # configure_file for the facts known now, file (GENERATE) for the file name
    # the target will have.
    set (rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file (${corvel_windows_resources_template} ${rc}.in @ONLY)
    file (GENERATE OUTPUT ${rc} INPUT ${rc}.in)

    target_sources (${target} PRIVATE ${rc})
    set_source_files_properties (${rc} PROPERTIES OBJECT_DEPENDS ${CORVEL_WINDOWS_ICON})
endfunction()
