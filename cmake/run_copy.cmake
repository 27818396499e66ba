# cmake -D dir=DIR -P cmake/run_copy.cmake: the examples make run works on,
# copied into DIR. A file already there is the user's work and stays as it is.
include(${CMAKE_CURRENT_LIST_DIR}/examples.cmake)
file(MAKE_DIRECTORY ${dir})
foreach(name ${KORA_SHIPPED_EXAMPLES})
    if(NOT EXISTS ${dir}/${name})
        file(COPY ${KORA_EXAMPLES_DIR}/${name} DESTINATION ${dir})
    endif()
endforeach()
