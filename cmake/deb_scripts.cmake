# Run by cpack after the Debian package is built (CPACK_POST_BUILD_SCRIPTS).
# CPack gives a package that holds a shared object under /usr/lib a postinst
# and a postrm that call ldconfig. kora's only one is the solver's plugin in
# /usr/lib/kora, which kora opens by its path and the loader never looks up,
# so the package is built again without the two scripts (they hold nothing
# else).
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    foreach(script postinst postrm)
        set(path ${tree}/DEBIAN/${script})
        if(NOT EXISTS ${path})
            continue()
        endif()
        file(STRINGS ${path} lines REGEX "[^ \t]")
        list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi)$")
        if(lines)
            message(FATAL_ERROR "${script} does more than call ldconfig: ${lines}")
        endif()
        file(REMOVE ${path})
    endforeach()
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
