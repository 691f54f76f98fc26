# The libraries of the Windows build. Those Debian ships for Linux only are
# compiled here from their Debian source packages, which scripts/windows-sources
# fetched (at the versions the Linux build links) into DORVANE_WIN_SOURCES.
# Header-only libraries are the installed Debian headers, seen through a folder
# that holds only them, so no Linux system header reaches the cross compiler.
# Debian's httplib.h declares only (its code is in a Linux library): the
# source package's single header, with the code, is used instead.
# Included before the project's warning options: foreign code keeps its own.
set(DORVANE_WIN_SOURCES "$ENV{HOME}/.cache/dorvane-win/src" CACHE PATH
    "Debian source trees of the Windows build's libraries")
foreach(tree sqlite3 yaml-cpp fmtlib re2 cmark-gfm cpp-httplib)
  if(NOT EXISTS ${DORVANE_WIN_SOURCES}/${tree}/.version)
    message(FATAL_ERROR "${DORVANE_WIN_SOURCES}/${tree} is missing: run scripts/setup")
  endif()
endforeach()
set(BUILD_SHARED_LIBS OFF)

set(DORVANE_WIN_HEADERS ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${DORVANE_WIN_HEADERS})
foreach(h xxhash.h nlohmann)
  file(CREATE_LINK /usr/include/${h} ${DORVANE_WIN_HEADERS}/${h} SYMBOLIC)
endforeach()
file(CREATE_LINK ${DORVANE_WIN_SOURCES}/cpp-httplib/httplib.h ${DORVANE_WIN_HEADERS}/httplib.h SYMBOLIC)
add_library(dorvane_header_only INTERFACE)
target_include_directories(dorvane_header_only SYSTEM INTERFACE ${DORVANE_WIN_HEADERS})
# xxHash is compiled into each user; httplib needs Windows sockets.
target_compile_definitions(dorvane_header_only INTERFACE XXH_INLINE_ALL)
target_link_libraries(dorvane_header_only INTERFACE ws2_32)

# SQLite: the single-file form made by scripts/windows-sources.
add_library(dorvane_sqlite3 STATIC ${DORVANE_WIN_SOURCES}/sqlite3/bld/sqlite3.c)
target_include_directories(dorvane_sqlite3 SYSTEM PUBLIC ${DORVANE_WIN_SOURCES}/sqlite3/bld)
# The options of Debian's build, without loadable extensions.
target_compile_definitions(dorvane_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ENABLE_JSON1)

set(FMT_INSTALL OFF CACHE BOOL "" FORCE)
set(FMT_TEST OFF CACHE BOOL "" FORCE)
set(FMT_DOC OFF CACHE BOOL "" FORCE)
add_subdirectory(${DORVANE_WIN_SOURCES}/fmtlib ${CMAKE_BINARY_DIR}/third/fmt EXCLUDE_FROM_ALL)

set(YAML_CPP_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(YAML_CPP_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(YAML_CPP_BUILD_CONTRIB OFF CACHE BOOL "" FORCE)
set(YAML_CPP_INSTALL OFF CACHE BOOL "" FORCE)
set(YAML_BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory(${DORVANE_WIN_SOURCES}/yaml-cpp ${CMAKE_BINARY_DIR}/third/yaml-cpp EXCLUDE_FROM_ALL)

set(RE2_BUILD_TESTING OFF CACHE BOOL "" FORCE)
add_subdirectory(${DORVANE_WIN_SOURCES}/re2 ${CMAKE_BINARY_DIR}/third/re2 EXCLUDE_FROM_ALL)

set(CMARK_TESTS OFF CACHE BOOL "" FORCE)
set(CMARK_SHARED OFF CACHE BOOL "" FORCE)
set(CMARK_STATIC ON CACHE BOOL "" FORCE)
add_subdirectory(${DORVANE_WIN_SOURCES}/cmark-gfm ${CMAKE_BINARY_DIR}/third/cmark-gfm EXCLUDE_FROM_ALL)
add_library(dorvane_cmark INTERFACE)
target_link_libraries(dorvane_cmark INTERFACE libcmark-gfm-extensions_static libcmark-gfm_static)
target_compile_definitions(dorvane_cmark INTERFACE CMARK_GFM_STATIC_DEFINE
                           CMARK_GFM_EXTENSIONS_STATIC_DEFINE)
target_include_directories(dorvane_cmark SYSTEM INTERFACE
  ${DORVANE_WIN_SOURCES}/cmark-gfm/src ${DORVANE_WIN_SOURCES}/cmark-gfm/extensions
  ${CMAKE_BINARY_DIR}/third/cmark-gfm/src ${CMAKE_BINARY_DIR}/third/cmark-gfm/extensions)

# The C runtime's POSIX thread-safe time functions (localtime_r), which
# mingw-w64 declares only on request.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# Everything (libstdc++, libgcc, winpthread) linked in: the executable needs
# only the DLLs that Windows itself ships.
add_link_options(-static)
set(DORVANE_PLATFORM_LIBS dorvane_sqlite3 dorvane_header_only yaml-cpp fmt::fmt re2::re2
    dorvane_cmark bcrypt ole32 shell32 shlwapi uuid ws2_32 windowscodecs)
