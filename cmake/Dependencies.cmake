# Third-party code, prepared outside the tree by scripts/setup.sh from Debian's packages.
set(QUORLIN_DEPS "$ENV{QUORLIN_DEPS}" CACHE PATH "Folder prepared by scripts/setup.sh")
if(NOT QUORLIN_DEPS)
  set(QUORLIN_DEPS /opt/quorlin-deps CACHE PATH "Folder prepared by scripts/setup.sh" FORCE)
endif()
foreach(f sqlite/sqlite3.c jsoncpp/src/lib_json/json_value.cpp credprov/include/credentialprovider.h
         bench/include/spdlog/spdlog.h bench/include/fmt/format.h)
  if(NOT EXISTS ${QUORLIN_DEPS}/${f})
    message(FATAL_ERROR "${QUORLIN_DEPS}/${f} is missing: run scripts/setup.sh")
  endif()
endforeach()

# SQLite, thread-safe (serialized).
add_library(sqlite3 STATIC ${QUORLIN_DEPS}/sqlite/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${QUORLIN_DEPS}/sqlite)
target_compile_definitions(sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(sqlite3 PRIVATE -w -O2)

# jsoncpp
file(GLOB JSONCPP_SOURCES ${QUORLIN_DEPS}/jsoncpp/src/lib_json/*.cpp)
add_library(jsoncpp STATIC ${JSONCPP_SOURCES})
target_include_directories(jsoncpp SYSTEM PUBLIC ${QUORLIN_DEPS}/jsoncpp/include)
target_include_directories(jsoncpp PRIVATE ${QUORLIN_DEPS}/jsoncpp/src/lib_json)
target_compile_options(jsoncpp PRIVATE -w)

# credentialprovider.h (missing from this MinGW-w64 release), header only.
add_library(credprov INTERFACE)
target_include_directories(credprov SYSTEM INTERFACE ${QUORLIN_DEPS}/credprov/include)

# GoogleTest and GoogleMock from the distribution's sources.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
