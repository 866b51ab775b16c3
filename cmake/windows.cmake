# The core for Windows, cross-built with mingw-w64 (toolchain cmake/toolchains/mingw-w64.cmake).
# Debian has no mingw builds of OpenSSL, libcurl, libzip, libpng or libjpeg, so only the layers
# that need none of them are built: base (hashing and random bytes through BCrypt) and platform.
# The rest of the Windows sources are compiled for their syntax by scripts/check-windows.
find_package(Threads REQUIRED)

# Header-only libraries from the host's include folder, each through a link of its own so
# that the host's C library headers stay out of reach.
set(vn_host_headers_dir ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${vn_host_headers_dir})
foreach(lib fmt nlohmann boost)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing (scripts/bootstrap installs it)")
  endif()
  if(NOT EXISTS ${vn_host_headers_dir}/${lib})
    file(CREATE_LINK /usr/include/${lib} ${vn_host_headers_dir}/${lib} SYMBOLIC)
  endif()
endforeach()
add_library(vn_host_headers INTERFACE)
target_include_directories(vn_host_headers SYSTEM INTERFACE ${vn_host_headers_dir})
target_compile_definitions(vn_host_headers INTERFACE FMT_HEADER_ONLY)

# The compiler's own runtime goes into every program, so a program runs without its DLLs
# beside it (under Wine as on a user's machine).
add_link_options(-static)

vn_layer(base DEPS vn_host_headers bcrypt Threads::Threads)
# The child watcher waits through Boost.Asio, which needs Winsock.
vn_layer(platform DEPS vn_base vn_host_headers ws2_32 mswsock)

if(VN_BUILD_TESTS)
  set(VN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  if(NOT EXISTS ${VN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "${VN_GTEST_SOURCE_DIR} is missing (scripts/bootstrap installs googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  enable_testing()
  add_subdirectory(tests)
endif()
