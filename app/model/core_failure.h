#pragma once

#include <QString>

#include <stdexcept>

namespace tavrin {

// A failure to prepare, start or verify the proxy core, with the Chinese
// text the user sees. `exitFailure` is true only when the exit verification
// through the node failed.
class CoreFailure : public std::runtime_error {
public:
    explicit CoreFailure(QString message, bool exitFailure = false)
        : std::runtime_error(message.toStdString()), message(std::move(message)), exitFailure(exitFailure)
    {
    }

    QString message;
    bool exitFailure;
};

// A core that was killed but not seen ending; it is kept so that a later
// stop tries again.
inline QString unconfirmedCoreStopText()
{
    return QStringLiteral("未能确认本次 Xray 进程已停止，请重试断开");
}

} // namespace tavrin
