# The Debian package (cpack -G DEB in a build folder; scripts/package.sh builds a release one).
#
# Depends is what dpkg-shlibdeps finds for the installed programs and libraries (cmake/PackageDepends.cmake
# runs it on the staged tree), and the packages the programs load at run time, which it cannot see:
#   libpq5            the practice database engine loads libpq when it first connects to a server;
#   qt6-qpa-plugins   Qt's platform plugins (xcb, wayland, offscreen): examhost shows no window without
#                     one, and libqt6gui6 only recommends them;
#   fonts-liberation2 Liberation Sans, the interface font every window is laid out for.
# Nothing is recommended or suggested (the help page shows in a window of the program, no browser).
#
# The package has no maintainer scripts: its libraries live in a private folder found through the
# programs' RUNPATH, which needs no ldconfig, and it keeps no configuration, so removing it leaves
# nothing behind (dpkg's state "not installed", not "config-files").
set(CPACK_PACKAGE_NAME ${PELLARA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pellara")
set(CPACK_PACKAGE_CONTACT "Pellara Clinical Record team <clinical-record@pellara.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clinical exam module of the Pellara practice-management suite")
# The extended description: lines of at most 79 characters, paragraphs apart.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The clinical exam module of the Pellara dental practice-management suite.\n"
    "examhost is the program the suite's patient chart starts with a patient id\n"
    "and a day number: it shows the patient's clinical exam on a form of eight\n"
    "pages, computes the restorative and periodontal summaries from the practice\n"
    "database, keeps the clinical notes and prints the exam summary report.\n"
    "\n"
    "The package also holds the exam form library and the suite's modules it\n"
    "loads, pdbtool, which creates, seeds, checks, copies, backs up and restores\n"
    "practice databases and shows their audit trail, and plruser, which\n"
    "administers the practice's users, their rights and the workstation's login.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision: the package's own changes are told in changelog.Debian.gz. A new version or
# revision needs a new entry at the top of cmake/debian/changelog (the package round trip checks that
# the two agree).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# CPack's own dpkg-shlibdeps run would also add ldconfig calls for any library below /usr/lib, the
# private folder included; PackageDepends.cmake runs it instead and sets Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# Loaded at run time: libpq, the Qt platform plugins, and the interface font (Liberation Sans).
set(CPACK_PELLARA_RUNTIME_DEPENDS "libpq5, qt6-qpa-plugins, fonts-liberation2")
set(CPACK_PELLARA_PRIVATE_LIBDIR ${PELLARA_INSTALL_LIBDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake)

include(CPack)
