#pragma once

#include <QUrl>

namespace tavrin {

// True when `url` is an HTTPS address with a host and without user
// information: the only kind the software update fetches from or trusts.
bool isHttpsUrl(const QUrl &url);

// True when both addresses have the same scheme, host and port, a missing
// port counting as the scheme's default.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace tavrin
