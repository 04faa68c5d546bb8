# A test build whose pending-items page is its own address, so the shell tests
# see the count notice's click arrive there.
plenavo_variant(plenavo_test_avisos "${CMAKE_SOURCE_DIR}/tests/fixtures/app-avisos.json"
                "${PLENAVO_UPDATE_ENDPOINTS}" "${PLENAVO_UPDATE_PUBKEY}")
