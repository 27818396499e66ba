# The browser edition's end-to-end test: the page that `make web` built in
# web/dist/, in headless Chromium, against this build's kora. Skipped (exit 77)
# when the page, Chromium or the driver (make web-test-deps) is missing.
find_program(KORA_NODE NAMES node nodejs)
if(KORA_NODE)
    add_test(NAME web_e2e
             COMMAND ${KORA_NODE} ${PROJECT_SOURCE_DIR}/tests/web/e2e.js ${PROJECT_SOURCE_DIR}/web/dist
                     $<TARGET_FILE:kora> ${CMAKE_BINARY_DIR}/web-artifacts)
    set_tests_properties(web_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS web)
    # The page's key table, without a browser.
    add_test(NAME web_keys COMMAND ${KORA_NODE} ${PROJECT_SOURCE_DIR}/tests/web/keys_test.js)
    set_tests_properties(web_keys PROPERTIES LABELS web)
endif()
