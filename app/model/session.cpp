/*
 * Builds a session from a login answer; an unreadable field throws, so no half-filled session is
 * returned.
 */
#include "session.h"

#include "json_readers.h"

namespace tavrin {

Session Session::fromJson(const nlohmann::ordered_json &object)
{
    Session session;
    session.token = json::requiredText(object, "token");
    session.username = json::requiredText(object, "username");
    session.expiresAt = json::timestamp(object, "expires_at");
    return session;
}

} // namespace tavrin
