# One static library per module; its sources are every .cpp below the module's folder
# (minus the folders named in EXCLUDE, which hold modules of their own).
set(QUILLET_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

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
function(quillet_test_suite NAME DIR)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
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
    gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
