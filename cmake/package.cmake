# `make deb`: a Debian package of what the install rules put in place, with
# the runtime libraries (ncurses, Z3, the C++ library) found as dependencies
# by dpkg-shlibdeps from the binary itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "teaching program verifier for Hoare logic")
set(CPACK_PACKAGE_CONTACT "KORA developers <kora-dev@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A student writes a small annotated program in a Pascal-like language; kora
checks its syntax, generates the verification conditions by the Hoare rules
and proves each one by ordered rewrite rules, step by step on request. It runs
full-screen in a terminal with menus and an editor of its own, and from
scripts (check, vcs, prove, explain) for graders and editors.")

# Without the ldconfig calls CPack adds for the plugin (deb_scripts.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_scripts.cmake)

include(CPack)
