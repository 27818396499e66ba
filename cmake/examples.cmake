# The files every build ships from examples/ (cmake --install, make deb,
# make web, and the copy make run works on): the sample programs and the
# help text, named one by one, so that what a session leaves in the folder
# (an edited work file, logs, backups) never ships. A new example adds its
# name here; a test compares the list with the files git tracks there.
set(KORA_EXAMPLE_PROGRAMS
    array.ver
    count.ver
    countdown.ver
    divide.ver
    error.ver
    max.ver
    maxbug.ver
    power.ver
    queue.ver
    sum.ver
    swap.ver
    weak.ver
    work.ver)
set(KORA_EXAMPLES_DIR ${CMAKE_CURRENT_LIST_DIR}/../examples)
set(KORA_SHIPPED_EXAMPLES KORA.HLP ${KORA_EXAMPLE_PROGRAMS})
