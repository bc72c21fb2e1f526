# The Debian package (cpack -G DEB in a build folder; scripts/package.sh builds a release one).
# Depends is computed by dpkg-shlibdeps from the installed programs and libraries; the package's own
# libraries are found in the program folder of the build.
set(CPACK_PACKAGE_NAME ${PELLARA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pellara")
set(CPACK_PACKAGE_CONTACT "Pellara Clinical Record team <clinical-record@pellara.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pellara clinical exam module (examhost, the exam form, pdbtool, plruser)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The clinical exam module of the Pellara dental practice-management suite: examhost, which the "
    "suite's patient chart starts with a patient id and a day number, the exam form library and its "
    "modules, the practice database tool pdbtool and the user administration tool plruser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PELLARA_PROGRAM_DIR})
# The engine loads libpq when it first connects to a server (not linked, so dpkg-shlibdeps cannot see it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5")
# xdg-utils opens the help page in the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

include(CPack)
