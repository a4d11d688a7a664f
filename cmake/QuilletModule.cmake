# The build's own functions: modules, test suites, and the choice between shared and static
# libraries for programs linked statically.
set(QUILLET_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# One static library per module; its sources are every .cpp below the module's folder
# (minus the folders named in EXCLUDE, which hold modules of their own).
function(quillet_module NAME)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(dir IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    endforeach()
    if(NOT sources)
        # A module whose first source has not arrived yet still links for its dependants.
        add_library(${NAME} INTERFACE)
        target_include_directories(${NAME} INTERFACE ${CMAKE_SOURCE_DIR}/QuilletKit)
        target_link_libraries(${NAME} INTERFACE ${ARG_PUBLIC_LIBS})
        return()
    endif()
    add_library(${NAME} STATIC ${sources})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR}/QuilletKit)
    target_compile_options(${NAME} PRIVATE ${QUILLET_WARNINGS})
    target_link_libraries(${NAME} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# One test program per folder under tests/: every .cpp in it, linked with GoogleTest.
# PREFIX goes in front of every test name ctest sees.
function(quillet_test_suite NAME DIR)
    cmake_parse_arguments(ARG "" "PREFIX" "LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${NAME} ${sources})
    target_compile_options(${NAME} PRIVATE ${QUILLET_WARNINGS})
    target_include_directories(${NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${NAME} PRIVATE QUILLET_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                                QUILLET_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" PROPERTIES TIMEOUT 300)
endfunction()

# Short-lived programs that render one note and end (the previewer) link ICU, cmark-gfm, GLib
# and the C++ runtime statically: for them the dynamic loader's work on a dozen shared
# libraries (mapping, relocating, binding) costs more than the render itself. The command-line
# tool, which answers one question per process, links ICU, SQLite, zstd and libcrypto
# statically for the same reason, but keeps the shared C++ runtime (SHARED_CXX_RUNTIME): the
# word-vector and language libraries it calls for search by meaning exist only as shared
# libraries built against it, and two C++ runtimes in one process are never wanted. The
# modules name those libraries through quillet_shared_or_static() (below), which picks the
# archives for a program marked with quillet_link_statically() and the shared libraries
# otherwise. Mixing both copies of a library in one process is never wanted either, so a static
# program links nothing that pulls in the shared ICU (no Qt) or the shared SQLite.
function(quillet_link_statically TARGET)
    cmake_parse_arguments(ARG "SHARED_CXX_RUNTIME" "" "" ${ARGN})
    set_target_properties(${TARGET} PROPERTIES QUILLET_LINK_STATICALLY ON)
    if(NOT ARG_SHARED_CXX_RUNTIME)
        target_link_options(${TARGET} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()

# Sets OUT to link items: SHARED (a target or library) for ordinary programs, the archives
# found for the names in STATIC (in link order) for programs linked statically.
function(quillet_shared_or_static OUT)
    cmake_parse_arguments(ARG "" "" "SHARED;STATIC" ${ARGN})
    set(static_link $<BOOL:$<TARGET_PROPERTY:QUILLET_LINK_STATICALLY>>)
    set(items)
    foreach(shared IN LISTS ARG_SHARED)
        list(APPEND items "$<$<NOT:${static_link}>:${shared}>")
    endforeach()
    foreach(name IN LISTS ARG_STATIC)
        string(MAKE_C_IDENTIFIER "QUILLET_STATIC_${name}" variable)
        find_library(${variable} NAMES lib${name}.a REQUIRED)
        list(APPEND items "$<${static_link}:${${variable}}>")
    endforeach()
    set(${OUT} ${items} PARENT_SCOPE)
endfunction()
