# The demo build: a client that talks to tools/demo on loopback. Its controller
# origin, trusted CA, verification key and core digests are build settings like
# a release's, but every one of them names throw-away material made here, in
# this build tree, on the first configure. Nothing outside a TAVRIN_DEMO build
# ever reads it.
set(TAVRIN_DEMO_PORT 47443 CACHE STRING "Loopback port of the demo controller")
set(TAVRIN_DEMO_MATERIAL_DIR ${CMAKE_BINARY_DIR}/demo-material)
file(MAKE_DIRECTORY ${TAVRIN_DEMO_MATERIAL_DIR})

find_program(TAVRIN_OPENSSL openssl REQUIRED)
find_program(TAVRIN_BASENC basenc REQUIRED)

function(tavrin_demo_run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${TAVRIN_DEMO_MATERIAL_DIR}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "demo material: ${ARGN} failed: ${errors}")
    endif()
endfunction()

# The demo CA (ten years, so a kept build tree keeps working) and the key the
# demo controller signs grants with.
if(NOT EXISTS ${TAVRIN_DEMO_MATERIAL_DIR}/demo-ca.pem)
    tavrin_demo_run(${TAVRIN_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                    -keyout demo-ca.key -out demo-ca.pem -days 3650 -subj "/CN=Tavrin Demo CA (not for release)"
                    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
endif()
if(NOT EXISTS ${TAVRIN_DEMO_MATERIAL_DIR}/demo-signing.key)
    tavrin_demo_run(${TAVRIN_OPENSSL} genpkey -algorithm ed25519 -out demo-signing.key)
endif()
# The raw public key is the last 32 bytes of its DER form; the build setting
# takes it as base64url without padding.
execute_process(COMMAND sh -c "'${TAVRIN_OPENSSL}' pkey -in demo-signing.key -pubout -outform DER | tail -c 32 | '${TAVRIN_BASENC}' --base64url -w0"
                WORKING_DIRECTORY ${TAVRIN_DEMO_MATERIAL_DIR} OUTPUT_VARIABLE publicKeyText)
string(REPLACE "=" "" publicKeyText "${publicKeyText}")
string(LENGTH "${publicKeyText}" publicKeyLength)
if(NOT publicKeyLength EQUAL 43)
    message(FATAL_ERROR "demo material: the demo verification key is not 43 characters: '${publicKeyText}'")
endif()

# The core beside the demo client is the stand-in core, reached through a
# script whose content, and so whose pinned digest, is fixed here. The route
# databases are short placeholder texts.
set(fakeCore ${CMAKE_BINARY_DIR}/tests/support/fake_core/fake_xray)
set(coreFiles ${TAVRIN_DEMO_MATERIAL_DIR}/core)
file(WRITE ${coreFiles}/xray.exe "#!/bin/sh\n# The demo's stand-in core.\nexec '${fakeCore}' \"$@\"\n")
file(WRITE ${coreFiles}/geoip.dat "demo geoip database\n")
file(WRITE ${coreFiles}/geosite.dat "demo geosite database\n")
file(COPY ${coreFiles}/xray.exe ${coreFiles}/geoip.dat ${coreFiles}/geosite.dat DESTINATION ${CMAKE_BINARY_DIR}/host
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(SHA256 ${coreFiles}/xray.exe coreDigest)
file(SHA256 ${coreFiles}/geoip.dat geoipDigest)
file(SHA256 ${coreFiles}/geosite.dat geositeDigest)

# Plain variables: they shadow the release defaults of build_settings.cmake.
set(TAVRIN_CONTROLLER_ORIGIN "https://127.0.0.1:${TAVRIN_DEMO_PORT}")
set(TAVRIN_VERIFICATION_KEY "${publicKeyText}")
set(TAVRIN_DEMO_CA_FILE ${TAVRIN_DEMO_MATERIAL_DIR}/demo-ca.pem)
set(TAVRIN_XRAY_SHA256 ${coreDigest})
set(TAVRIN_GEOIP_SHA256 ${geoipDigest})
set(TAVRIN_GEOSITE_SHA256 ${geositeDigest})
# The demo publishes its next version as this build's files with another
# version named beside the executable (tools/demo/demo_installation.cpp).
set(TAVRIN_DEMO_VERSION_FILE "version.txt")
