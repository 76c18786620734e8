#include "failure_text.h"

#include "user_failure.h"
#include <model/texts/failure_texts.h>
#include <support/failure_as.h>

namespace tavrin {

QString failureText(const std::exception_ptr &failure)
{
    if (const auto *known = failureAs<UserFailure>(failure))
        return known->userMessage();
    return genericFailureText();
}

} // namespace tavrin
