# Values that differ per deployment. The defaults are the release values; tests
# and the local demo configure their own (a loopback origin and a test key).
set(TAVRIN_CONTROLLER_ORIGIN "https://vpn.orvanta.com:8443" CACHE STRING "Controller origin, also the update origin")
set(TAVRIN_EXAMPLE_ORIGIN "https://controller.example.com:8443" CACHE STRING "Example origin shown when the origin is invalid")
set(TAVRIN_VERIFICATION_KEY "" CACHE STRING "Ed25519 public key (base64url, 43 characters) for grants and release metadata; empty refuses every signature")
# A CA trusted besides the system roots. Only the demo build names one (its
# throw-away CA, cmake/demo.cmake); any other build trusts the system roots alone.
set(TAVRIN_DEMO_CA_FILE "" CACHE FILEPATH "PEM of the demo CA; only a TAVRIN_DEMO build may set it")
if(TAVRIN_DEMO_CA_FILE AND NOT TAVRIN_DEMO)
    message(FATAL_ERROR "TAVRIN_DEMO_CA_FILE is for the demo build only (TAVRIN_DEMO=ON)")
endif()
set(TAVRIN_DEMO_CA_PEM "")
if(TAVRIN_DEMO_CA_FILE)
    file(READ ${TAVRIN_DEMO_CA_FILE} TAVRIN_DEMO_CA_PEM)
endif()
if(TAVRIN_DEMO)
    set(TAVRIN_DEMO_NODES_ON_LOOPBACK true)
else()
    set(TAVRIN_DEMO_NODES_ON_LOOPBACK false)
endif()
# The version is the project's (CMakeLists.txt) plus this build number.
set(TAVRIN_BUILD_NUMBER "44" CACHE STRING "Build number appended to the project version")
set(TAVRIN_CLIENT_VERSION "${PROJECT_VERSION}+${TAVRIN_BUILD_NUMBER}")
# A file beside the client's executable that names its version in place of
# the one above, so the demo can publish a next version without a second
# build. Only the demo build may name one; any other build's version is
# compiled in and nothing outside can change it.
set(TAVRIN_DEMO_VERSION_FILE "" CACHE STRING "File beside the executable naming the version; only a TAVRIN_DEMO build may set it")
if(TAVRIN_DEMO_VERSION_FILE AND NOT TAVRIN_DEMO)
    message(FATAL_ERROR "TAVRIN_DEMO_VERSION_FILE is for the demo build only (TAVRIN_DEMO=ON)")
endif()
set(TAVRIN_XRAY_SHA256 "" CACHE STRING "Pinned SHA-256 of xray.exe")
set(TAVRIN_WINTUN_SHA256 "" CACHE STRING "Pinned SHA-256 of wintun.dll; empty refuses TUN mode")
set(TAVRIN_GEOSITE_SHA256 "" CACHE STRING "Pinned SHA-256 of geosite.dat")
set(TAVRIN_GEOIP_SHA256 "" CACHE STRING "Pinned SHA-256 of geoip.dat")
set(TAVRIN_EXIT_PROBE_HOST "cloudflare.com" CACHE STRING "Host whose /cdn-cgi/trace reports the exit address")
set(TAVRIN_LATENCY_PROBE_HOST "www.gstatic.com" CACHE STRING "Host of the /generate_204 latency probe")
set(TAVRIN_DOWNLOAD_TEST_HOST "speed.cloudflare.com" CACHE STRING "Host of the /__down download test")
set(TAVRIN_DIRECT_EXCEPTION_HOST "api.deepseek.com" CACHE STRING "Host kept direct by the mainland-bypass preset")
set(TAVRIN_IPHONE_DOWNLOAD_PAGE "https://www.orvanta.com/home/vpn-download/#iphone" CACHE STRING "iPhone download page")
# An iPhone release is a link only: to this page, or a TestFlight invitation on this host.
set(TAVRIN_TESTFLIGHT_HOST "testflight.apple.com" CACHE STRING "Host of the TestFlight invitations an iPhone release may link to")
# The libcurl the transport loads when it sets up its first transfer (it is not
# linked: app/support/curl_library.h says why). Windows loads it from beside the
# executable only, never from the search path.
if(WIN32)
    set(TAVRIN_DEFAULT_CURL_RUNTIME "libcurl-x64.dll")
else()
    set(TAVRIN_DEFAULT_CURL_RUNTIME "libcurl.so.4")
endif()
set(TAVRIN_CURL_RUNTIME "${TAVRIN_DEFAULT_CURL_RUNTIME}" CACHE STRING "File name of the libcurl the client loads for its first transfer")

# The program a client without administrator rights starts itself through
# to get them for TUN: it asks the user, then runs the rest of its command
# line with the rights. Windows has the shell's own prompt and needs none;
# empty elsewhere means the build cannot ask.
if(WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(TAVRIN_DEFAULT_ELEVATION_LAUNCHER "")
else()
    set(TAVRIN_DEFAULT_ELEVATION_LAUNCHER "/usr/bin/pkexec")
endif()
set(TAVRIN_ELEVATION_LAUNCHER "${TAVRIN_DEFAULT_ELEVATION_LAUNCHER}" CACHE STRING "Program that starts the client with administrator rights (not on Windows); empty: none")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
