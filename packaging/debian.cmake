# SPDX-License-Identifier: MIT
# The Debian package, made by CPack: what Debian's policy wants beside the
# programs (copyright, changelog, compressed manual pages, overrides) and the
# control fields.

# The changelog names the package's version; it must be this project's,
# with a Debian revision after it.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^inputtools \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_top}\", "
                      "not an entry for version ${PROJECT_VERSION}-<revision>")
endif()
set(debian_revision ${CMAKE_MATCH_1})

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog changelog.Debian COPYONLY)
add_custom_command(OUTPUT changelog.Debian.gz
  COMMAND gzip -9nkf changelog.Debian
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The inputtools authors")
# A role address at a reserved domain, honest while there is no public one.
set(CPACK_PACKAGE_CONTACT "inputtools maintainers <maintainers@inputtools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy input.txt whole, or list its tokens one per line")
set(CPACK_PACKAGE_DESCRIPTION
  "Two small command-line programs that read the file input.txt in the current\n\
folder. echoinput reads the whole file into memory and writes its bytes to\n\
standard output unchanged. splitinput writes the blank-separated tokens of\n\
the file one per line, streaming in fixed memory, with a vector kernel\n\
chosen for the processor. Both report every failure with one line on\n\
standard error and exit status 1.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${debian_revision})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
