# Helpers shared by every module's CMakeLists.

# pellara_add_test(NAME SOURCES src... LIBS lib...)
# One test program linked with the test-support library (its main() starts a QApplication on the
# offscreen platform); each GoogleTest case becomes one ctest test.
function(pellara_add_test name)
    if(NOT PELLARA_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE pellara_testsupport ${T_LIBS})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
