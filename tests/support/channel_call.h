#pragma once

#include "run_task.h"

#include <support/method_channel.h>

namespace tavrin::test {

// What the module sees for one call on `channel`, as one comparable value.
inline MethodResult callChannel(BinaryMessenger &messenger, const QString &channel, const QString &method,
                                const QVariant &argument = {})
{
    try {
        return MethodResult::success(runTask(MethodChannel(messenger, channel).invokeMethod(method, argument)));
    } catch (const PlatformChannelFailure &failure) {
        return MethodResult::error(failure.code, failure.message);
    } catch (const MissingPluginFailure &) {
        return MethodResult::notImplemented();
    }
}

} // namespace tavrin::test
