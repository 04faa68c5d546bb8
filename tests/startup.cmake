# Test builds of the program for the start-up and window tests.
plenavo_variant(plenavo_test_roto "${CMAKE_SOURCE_DIR}/tests/fixtures/app-roto.json"
                "${PLENAVO_UPDATE_ENDPOINTS}" "${PLENAVO_UPDATE_PUBKEY}")
plenavo_variant(plenavo_test_contador "${CMAKE_SOURCE_DIR}/tests/fixtures/app-contador.json"
                "${PLENAVO_UPDATE_ENDPOINTS}" "${PLENAVO_UPDATE_PUBKEY}")
