# Install rules, and the Windows ZIP.
#
#   cmake --install build --prefix /usr/local    Linux: both executables, their
#                                                manual pages, the README, the
#                                                example registry file and the
#                                                sample mail in the usual places
#   cpack --config build-win64/CPackConfig.cmake Windows: a ZIP of both
#                                                executables with the Windows
#                                                README and the example
#                                                registry file
#
# The Debian package is built the Debian way from debian/ (dpkg-buildpackage,
# whose cmake step runs these install rules); what belongs to the package
# alone (its changelog, copyright, lintian overrides, maintainer scripts)
# lives there and is not installed by cmake --install.
include(GNUInstallDirs)

if(WIN32)
  # One folder: the executables, needing no DLLs, with their documents
  # beside them.
  install(TARGETS cvspamcmd cvspamutil RUNTIME DESTINATION .)
  install(FILES docs/README.windows.txt DESTINATION . RENAME README.txt)
  install(FILES docs/registry.example.reg DESTINATION .)

  set(CPACK_PACKAGE_NAME cvspamcmd)
  set(CPACK_PACKAGE_VENDOR "cvspamcmd maintainers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "train and test the token dictionaries of a Bayesian spam filter")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

install(TARGETS cvspamcmd cvspamutil RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Manual pages are installed as they are; the Debian package compresses them.
install(FILES docs/cvspamcmd.1 docs/cvspamutil.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/registry.example.reg DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample mail that the manual's examples train and verify with.
install(DIRECTORY samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
