# Install rules and packages (CPack), included by the top-level CMakeLists.txt.
#
# Native build: `cmake --install` puts dsvd and stgunpack in bin/ and their
# manual pages in share/man/man1/ (GNUInstallDirs; CMAKE_INSTALL_PREFIX and
# DESTDIR are honoured); `cpack -G DEB` makes one Debian package of both,
# whose Depends dpkg-shlibdeps computes from the programs.
# Both packages ship the licence (LICENSE, MIT): the Debian one as its
# machine-readable copyright file, beside its changelog.Debian.gz.
# Windows cross build: `cpack -G ZIP` makes dsvd-stgunpack-<version>-win64.zip
# with dsvd.exe and the BLAS DLL it loads (libblas.dll), stgunpack.exe,
# README.txt, LICENSE.txt and the BLAS's own licence (BLAS-LICENSE.txt), all
# in one folder: Windows finds a program's DLLs beside it.

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "matrix SVD (dsvd) and compound-file unpacker (stgunpack)")
# Whoever publishes a package sets a real address here; the placeholder is
# refused by lintian (bogus-mail-host).
set(CPACK_PACKAGE_CONTACT "dsvd and stgunpack developers <dsvd-stgunpack@localhost>"
    CACHE STRING "Maintainer named in the packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS dsvd stgunpack RUNTIME DESTINATION .)
  # The DLL only; its import library serves nobody who has the package.
  install(TARGETS blas RUNTIME DESTINATION . ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
  # Notepad and the console both read CR LF.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/dsvd-stgunpack-win64.txt.in
                 ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt ${CMAKE_BINARY_DIR}/BLAS-LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME dsvd-stgunpack)
  set(CPACK_PACKAGE_FILE_NAME dsvd-stgunpack-${PROJECT_VERSION}-win64)
else()
  install(TARGETS dsvd stgunpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual pages are installed by man/CMakeLists.txt.

  # The copyright file in Debian's machine-readable format, its licence text
  # taken from LICENSE (each line indented, blank lines as " ."), and the
  # changelog, compressed without a time stamp so that it is the same on
  # every build of the same day.
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/dsvd-stgunpack)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " LICENSE_BODY " ${license}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
  string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.Debian.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog.Debian > ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
  add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
          DESTINATION ${doc_dir})

  set(CPACK_GENERATOR DEB)
  # Debian package names allow no underscore.
  set(CPACK_PACKAGE_NAME dsvd-stgunpack)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The long description; cpack puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "dsvd computes the full singular value decomposition of a sparse matrix\n"
      "read in Harwell-Boeing format and writes U, V and S as fixed-column text.\n"
      "stgunpack unpacks compound files (structured storage) and compiled-help\n"
      "files into directory trees and lists every element.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Depends from the programs' libraries. Debian's shlibs give the BLAS as
  # "libblas3 | libblas.so.3", which the reference BLAS and OpenBLAS both
  # provide. (libmspack is linked only by tests, fuzz targets and
  # benchmarks: no dependency of the package.)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
