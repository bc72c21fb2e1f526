# The installed tree: programs in bin/, the suite's libraries and modules in a private folder
# lib/pellara-clinical-record found through a relative RPATH, the help page under share/, the icon in
# the hicolor theme and the manual pages.
#
#   <prefix>/bin/{examhost,pdbtool,plruser}
#   <prefix>/lib/pellara-clinical-record/lib*.so
#   <prefix>/share/pellara-clinical-record/help/examform.html
#   <prefix>/share/icons/hicolor/{scalable,NxN}/apps/pellara-clinical-record.{svg,png}
#   <prefix>/share/man/man1/{examhost,pdbtool,plruser}.1.gz
#
# The libraries the program loads by name (libexamform.so, libvitascore.so, libinkpad.so,
# libhubcall.so) are not in the program folder there: the platform loader looks in the program folder,
# then in <program folder>/../lib/pellara-clinical-record, then on the system search path. (The RUNPATH
# of the library that calls dlopen is not enough: a sanitizer build intercepts dlopen, and the search
# then starts from the sanitizer's library.)
set(PELLARA_INSTALL_LIBDIR lib/${PELLARA_PACKAGE_NAME})
set(PELLARA_INSTALL_DATADIR share/${PELLARA_PACKAGE_NAME})

set(pellara_programs examhost pdbtool plruser)
set(pellara_libraries pellara_platform plr32 plrdb32 examform hubcall vitascore inkpad)
foreach(library IN LISTS pellara_libraries)
    if(NOT TARGET ${library})
        list(REMOVE_ITEM pellara_libraries ${library})
    endif()
endforeach()

set_target_properties(${pellara_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${PELLARA_INSTALL_LIBDIR}")
set_target_properties(${pellara_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${pellara_programs} RUNTIME DESTINATION bin COMPONENT program)
install(TARGETS ${pellara_libraries}
    LIBRARY DESTINATION ${PELLARA_INSTALL_LIBDIR} COMPONENT program
    RUNTIME DESTINATION ${PELLARA_INSTALL_LIBDIR} COMPONENT program)

install(FILES ${PROJECT_SOURCE_DIR}/examlib/form/help/examform.html
    DESTINATION ${PELLARA_INSTALL_DATADIR}/help COMPONENT program)

install(DIRECTORY ${PELLARA_ICON_DIR} DESTINATION share/icons COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/platform/org.pellara.ClinicalRecord.xml DESTINATION share/dbus-1/interfaces COMPONENT program)

# Manual pages, compressed as Debian keeps them.
set(pellara_man_pages)
foreach(page examhost pdbtool plruser)
    set(source ${PROJECT_SOURCE_DIR}/doc/man/${page}.1)
    set(packed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${packed}
        DEPENDS ${source}
        VERBATIM)
    list(APPEND pellara_man_pages ${packed})
endforeach()
add_custom_target(pellara_man_pages ALL DEPENDS ${pellara_man_pages})
install(FILES ${pellara_man_pages} DESTINATION share/man/man1 COMPONENT program)

# The package round trip: packs this build folder, unpacks it into a scratch root and runs the
# installed programs from there.
if(PELLARA_TESTS)
    add_test(NAME package_roundtrip
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/package_roundtrip.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package_roundtrip PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 300)
endif()
