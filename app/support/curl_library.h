#pragma once

#include <curl/curl.h>

namespace tavrin {

// The libcurl entry points the transport calls, resolved when the first
// transfer is set up instead of linked. Linking would load libcurl's whole
// dependency tree (a second TLS stack, LDAP, Kerberos, SSH, RTMP) before the
// first frame: about 4 MB resident for a login screen that sends nothing.
#define TAVRIN_CURL_ENTRIES(X)                                                                                         \
    X(global_init)                                                                                                     \
    X(easy_init)                                                                                                       \
    X(easy_cleanup)                                                                                                    \
    X(easy_setopt)                                                                                                     \
    X(easy_pause)                                                                                                      \
    X(easy_getinfo)                                                                                                    \
    X(easy_strerror)                                                                                                   \
    X(slist_append)                                                                                                    \
    X(slist_free_all)                                                                                                  \
    X(multi_init)                                                                                                      \
    X(multi_cleanup)                                                                                                   \
    X(multi_setopt)                                                                                                    \
    X(multi_add_handle)                                                                                                \
    X(multi_remove_handle)                                                                                             \
    X(multi_socket_action)                                                                                             \
    X(multi_info_read)                                                                                                 \
    X(multi_strerror)

struct CurlLibrary {
#define TAVRIN_CURL_ENTRY(name) decltype(&::curl_##name) name;
    TAVRIN_CURL_ENTRIES(TAVRIN_CURL_ENTRY)
#undef TAVRIN_CURL_ENTRY
};

// libcurl, loaded and globally initialised by the first call. Throws
// std::runtime_error when it cannot be loaded, lacks an entry point or fails
// to initialise; every later call then throws the same.
const CurlLibrary &curl();

// For tests only: the same loaded entry points, which a test may swap for
// its own to make libcurl refuse something, and must put back afterwards.
CurlLibrary &curlEntriesForTests();

} // namespace tavrin
