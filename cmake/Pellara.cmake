# Helpers shared by every module's CMakeLists.

# pellara_add_test(NAME SOURCES src... LIBS lib... [SKIP filter])
# One test program linked with the test-support library (its main() starts a QApplication on the
# offscreen platform); each GoogleTest case becomes one ctest test, except the cases matching the
# GoogleTest filter SKIP (registered otherwise, e.g. by pellara_add_scaled_tests).
function(pellara_add_test name)
    if(NOT PELLARA_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "SKIP" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE pellara_testsupport ${T_LIBS})
    set(filter)
    if(T_SKIP)
        set(filter TEST_FILTER "-${T_SKIP}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        ${filter}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()

# pellara_add_scaled_tests(NAME FILTER pattern SCALES factor...)
# The cases of test program NAME that match the GoogleTest filter run for each screen scale factor
# (QT_SCALE_FACTOR), each in a process of its own, on an offscreen screen large enough (7680 x 4320
# pixels) to show the module's largest zoom whole at every factor; their names end in
# ".scale<factor>".
function(pellara_add_scaled_tests name)
    if(NOT PELLARA_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "FILTER" "SCALES" ${ARGN})
    foreach(scale IN LISTS T_SCALES)
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            TEST_FILTER "${T_FILTER}"
            TEST_SUFFIX ".scale${scale}"
            PROPERTIES ENVIRONMENT
                "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/large_screen.json;QT_SCALE_FACTOR=${scale}"
            DISCOVERY_TIMEOUT 60)
    endforeach()
endfunction()
