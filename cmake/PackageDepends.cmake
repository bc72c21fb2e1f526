# Run by CPack on the staged package tree before it packs it: sets the package's Depends to what
# dpkg-shlibdeps finds for every ELF file in the tree, followed by the run-time loaded packages
# (CPACK_PELLARA_RUNTIME_DEPENDS). The libraries of the private folder are the package's own: their
# dependencies count, they themselves do not.
find_program(pellara_shlibdeps dpkg-shlibdeps REQUIRED)
find_program(pellara_file file REQUIRED)

# The staged tree: CPACK_TEMPORARY_DIRECTORY holds the install prefix.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
set(binaries)
foreach(path IN LISTS staged)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${pellara_file}" -b "${path}"
        WORKING_DIRECTORY "${stage}" OUTPUT_VARIABLE kind COMMAND_ERROR_IS_FATAL ANY)
    if(kind MATCHES "^ELF .*dynamically linked")
        list(APPEND binaries "${path}")
    endif()
endforeach()
if(NOT binaries)
    message(FATAL_ERROR "PackageDepends: no dynamically linked file in ${stage}")
endif()

# dpkg-shlibdeps wants a debian/control beside it, and a DEBIAN folder to resolve $ORIGIN against;
# both are removed again before packing.
file(WRITE "${stage}/debian/control" "")
file(MAKE_DIRECTORY "${stage}/DEBIAN")
execute_process(COMMAND "${pellara_shlibdeps}" --ignore-missing-info
    "-l${stage}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_PELLARA_PRIVATE_LIBDIR}" -O ${binaries}
    WORKING_DIRECTORY "${stage}"
    OUTPUT_VARIABLE found ERROR_VARIABLE problems RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${stage}/debian" "${stage}/DEBIAN")
if(NOT result EQUAL 0 OR NOT found MATCHES "shlibs:Depends=(.+)")
    message(FATAL_ERROR "PackageDepends: dpkg-shlibdeps failed (${result}): ${problems}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_PELLARA_RUNTIME_DEPENDS}")
message(STATUS "PackageDepends: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
