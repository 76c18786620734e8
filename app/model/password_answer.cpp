/*
 * Turns the controller's reply into either a plain return or an ApiFailure carrying the
 * password-unconfirmed text.
 */
#include "password_answer.h"

#include "json_readers.h"
#include <model/failures/api_failure.h>
#include <model/texts/account_texts.h>

namespace tavrin {

void requirePasswordChanged(const nlohmann::ordered_json &answer)
{
    if (!json::isTrue(json::memberOrNull(answer, "ok")))
        throw ApiFailure(passwordUnconfirmedText());
}

} // namespace tavrin
