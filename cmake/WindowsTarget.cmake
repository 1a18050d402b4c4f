# What a Windows build (cmake/MinGW-w64-x86_64.cmake) adds: programs linked
# statically, so that no MinGW runtime DLL has to ship beside them, and the
# PNG, JPEG and zlib libraries that JUCE's graphics module takes from the
# system (scripts/windows-image-libs.sh builds the first two from Debian's
# sources; Debian ships zlib for MinGW).
add_link_options (-static)

set (corvel_image_libs)

foreach (library png16 jpeg z)
    find_library (CORVEL_WINDOWS_LIB_${library} NAMES lib${library}.a REQUIRED)
    list (APPEND corvel_image_libs ${CORVEL_WINDOWS_LIB_${library}})
endforeach()

find_path (CORVEL_WINDOWS_IMAGE_INCLUDE png.h REQUIRED)

add_library (corvel_windows_image_libs INTERFACE)
target_link_libraries (corvel_windows_image_libs INTERFACE ${corvel_image_libs})
target_include_directories (corvel_windows_image_libs SYSTEM INTERFACE ${CORVEL_WINDOWS_IMAGE_INCLUDE})

# CLI11 and nlohmann/json are header-only: the build machine's headers serve,
# through a folder that holds them alone (their packages' own targets would
# put all of /usr/include, the host's C library included, before MinGW's).
set (corvel_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file (MAKE_DIRECTORY ${corvel_host_headers})

foreach (folder CLI nlohmann)
    if (NOT IS_DIRECTORY /usr/include/${folder})
        message (FATAL_ERROR "the header-only library in /usr/include/${folder} is missing (scripts/install-deps.sh installs it)")
    endif()

    file (CREATE_LINK /usr/include/${folder} ${corvel_host_headers}/${folder} SYMBOLIC)
endforeach()

add_library (CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories (CLI11::CLI11 SYSTEM INTERFACE ${corvel_host_headers})
add_library (nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories (nlohmann_json::nlohmann_json SYSTEM INTERFACE ${corvel_host_headers})

# Boost (Asio and Beast, header-only) likewise, in a folder of its own.
set (corvel_boost_headers ${PROJECT_BINARY_DIR}/boost-headers)
file (MAKE_DIRECTORY ${corvel_boost_headers})

if (NOT IS_DIRECTORY /usr/include/boost)
    message (FATAL_ERROR "the header-only library in /usr/include/boost is missing (scripts/install-deps.sh installs it)")
endif()

file (CREATE_LINK /usr/include/boost ${corvel_boost_headers}/boost SYMBOLIC)
add_library (Boost::headers INTERFACE IMPORTED)
target_include_directories (Boost::headers SYSTEM INTERFACE ${corvel_boost_headers})

include (${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
