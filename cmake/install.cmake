# What `cmake --install` (and `make install`, `make deb`) puts where:
#   bin/kora
#   share/man/man1/kora.1.gz
#   share/kora/KORA.HLP, share/kora/examples/*.ver
#   share/kora/course/ (the course's exercises and course.txt; not its model
#   solutions, which stay with the sources for the tests and kora course --check)
#   share/bash-completion/completions/kora
#   share/doc/kora/ (the README and the user's documents)
# The full-screen program finds share/kora/KORA.HLP from bin/kora by this
# layout (findDataFile), whatever the prefix.
include(GNUInstallDirs)

set(KORA_DATADIR_REL share/kora)
set(KORA_DATADIR ${CMAKE_INSTALL_PREFIX}/${KORA_DATADIR_REL})

install(TARGETS kora RUNTIME DESTINATION bin)

# The manual page with the version and the data directory filled in, compressed
# as Debian keeps manual pages.
set(KORA_MAN_IN ${PROJECT_SOURCE_DIR}/packaging/kora.1)
set(KORA_MAN ${PROJECT_BINARY_DIR}/packaging/kora.1)
# The page's date: the day it last changed, as git knows it, else the day of
# the build (SOURCE_DATE_EPOCH's, when set, for a reproducible package).
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs -- packaging/kora.1
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE KORA_MAN_DATE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT KORA_MAN_DATE)
    string(TIMESTAMP KORA_MAN_DATE "%Y-%m-%d" UTC)
endif()
configure_file(${KORA_MAN_IN} ${KORA_MAN} @ONLY)
find_program(GZIP gzip)
if(GZIP)
    add_custom_command(OUTPUT ${KORA_MAN}.gz
                       COMMAND ${GZIP} -9nc ${KORA_MAN} > ${KORA_MAN}.gz
                       DEPENDS ${KORA_MAN_IN} ${KORA_MAN}
                       COMMENT "Compressing the manual page")
    add_custom_target(kora_man ALL DEPENDS ${KORA_MAN}.gz)
    install(FILES ${KORA_MAN}.gz DESTINATION share/man/man1)
else()
    install(FILES ${KORA_MAN} DESTINATION share/man/man1)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/examples.cmake)
install(FILES ${KORA_EXAMPLES_DIR}/KORA.HLP DESTINATION ${KORA_DATADIR_REL})
list(TRANSFORM KORA_EXAMPLE_PROGRAMS PREPEND ${KORA_EXAMPLES_DIR}/ OUTPUT_VARIABLE KORA_EXAMPLES)
install(FILES ${KORA_EXAMPLES} DESTINATION ${KORA_DATADIR_REL}/examples)
file(GLOB KORA_COURSE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/course/*.ver)
install(FILES ${KORA_COURSE} ${PROJECT_SOURCE_DIR}/course/course.txt
        DESTINATION ${KORA_DATADIR_REL}/course)
install(FILES packaging/kora.bash-completion DESTINATION share/bash-completion/completions
        RENAME kora)
# The users' documents: every page of docs/ but the developers' guide.
file(GLOB KORA_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
list(REMOVE_ITEM KORA_DOCS ${PROJECT_SOURCE_DIR}/docs/hacking.md)
install(FILES README.md ${KORA_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What a Debian system expects beside them: the copyright file, the changelog
# (compressed) and lintian's overrides, each tag with its reason.
# The changelog's date is the build's (SOURCE_DATE_EPOCH's, when set).
string(TIMESTAMP KORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KORA_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${KORA_CHANGELOG} @ONLY)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(GZIP)
    add_custom_command(OUTPUT ${KORA_CHANGELOG}.gz
                       COMMAND ${GZIP} -9nc ${KORA_CHANGELOG} > ${KORA_CHANGELOG}.gz
                       DEPENDS ${KORA_CHANGELOG}
                       COMMENT "Compressing the changelog")
    add_custom_target(kora_changelog ALL DEPENDS ${KORA_CHANGELOG}.gz)
    install(FILES ${KORA_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
    install(FILES ${KORA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES packaging/kora.lintian-overrides DESTINATION share/lintian/overrides RENAME kora)
