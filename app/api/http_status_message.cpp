/*
 * Chooses the text for a status outside 200 to 299, using the path and whether a session was sent
 * to tell apart meanings that share one number.
 */
#include "http_status_message.h"
#include <model/texts/controller_texts.h>
#include <model/texts/grant_texts.h>

namespace tavrin {

namespace {
const QString passwordPath = QStringLiteral("/v1/me/password");
const QString grantsPath = QStringLiteral("/v1/connect/grants");
} // namespace

QString httpStatusMessage(int status, const QString &path, bool auth)
{
    switch (status) {
    case 401:
        // Without a session, 401 means that the login itself was refused.
        return auth ? sessionExpiredText() : loginRefusedText();
    case 403:
        return path == passwordPath ? wrongCurrentPasswordText() : forbiddenText();
    case 400:
        // On other paths a 400 gets the general text with its number.
        if (path == passwordPath)
            return newPasswordRefusedText();
        break;
    case 404:
        return controllerNotFoundText();
    case 409:
        return path == grantsPath ? credentialPreparingText() : controllerConflictText();
    case 429:
        return tooManyRequestsText();
    default:
        break;
    }
    return controllerStatusText(status);
}

} // namespace tavrin
