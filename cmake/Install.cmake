# The installed tree: programs in bin/, the suite's libraries and modules in a private folder
# lib/pellara-clinical-record found through a relative RPATH, the help page under share/, the icon in
# the hicolor theme and the manual pages.
#
#   <prefix>/bin/{examhost,pdbtool,plruser}
#   <prefix>/lib/pellara-clinical-record/lib*.so
#   <prefix>/share/pellara-clinical-record/help/examform.html
#   <prefix>/share/icons/hicolor/{scalable,NxN}/apps/pellara-clinical-record.{svg,png}
#   <prefix>/share/dbus-1/interfaces/org.pellara.ClinicalRecord.xml
#   <prefix>/share/man/man1/{examhost,pdbtool,plruser}.1.gz
#   <prefix>/share/doc/pellara-clinical-record/{copyright,changelog.Debian.gz}
#   <prefix>/share/lintian/overrides/pellara-clinical-record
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

# The package's copyright, its changelog (compressed, as Debian keeps it) and the lintian overrides,
# each with its reason written beside it.
set(pellara_debian_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
set(pellara_changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
add_custom_command(OUTPUT ${pellara_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${pellara_debian_dir}/changelog ${pellara_changelog}
    DEPENDS ${pellara_debian_dir}/changelog
    VERBATIM)
add_custom_target(pellara_changelog ALL DEPENDS ${pellara_changelog})
install(FILES ${pellara_debian_dir}/copyright ${pellara_changelog}
    DESTINATION share/doc/${PELLARA_PACKAGE_NAME} COMPONENT program)
install(FILES ${pellara_debian_dir}/lintian-overrides
    DESTINATION share/lintian/overrides RENAME ${PELLARA_PACKAGE_NAME} COMPONENT program)

# A stripping install (cmake --install --strip, and every package) also drops the sections that only
# name the compiler (.comment, .note), as Debian's own packages do. Debug symbols are not shipped.
set(pellara_installed_binaries)
foreach(program IN LISTS pellara_programs)
    list(APPEND pellara_installed_binaries "bin/$<TARGET_FILE_NAME:${program}>")
endforeach()
foreach(library IN LISTS pellara_libraries)
    list(APPEND pellara_installed_binaries "${PELLARA_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${library}>")
endforeach()
if(CMAKE_STRIP)
    install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary IN ITEMS ${pellara_installed_binaries})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
" COMPONENT program)
endif()
