/*
 * Accepts a password answer only on explicit confirmation; a non-object answer is refused too.
 */
#include "password_answer.h"

#include "api_failure.h"
#include "json_readers.h"

namespace tavrin {

void requirePasswordChanged(const nlohmann::ordered_json &answer)
{
    if (!json::isTrue(json::memberOrNull(answer, "ok")))
        throw ApiFailure(QStringLiteral("管理端未确认密码已更新"));
}

} // namespace tavrin
