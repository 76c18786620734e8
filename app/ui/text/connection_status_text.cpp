#include "connection_status_text.h"

#include "fixed_decimal.h"

#include <cmath>

namespace tavrin {

QString phaseStatusText(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::disconnected:
        return QStringLiteral("未连接");
    case ConnectionPhase::authorizing:
        return QStringLiteral("正在请求连接授权");
    case ConnectionPhase::preparing:
        return QStringLiteral("正在准备本机核心");
    case ConnectionPhase::connecting:
        return QStringLiteral("正在建立连接");
    case ConnectionPhase::verifying:
        return QStringLiteral("正在验证实际 HTTPS 出口");
    case ConnectionPhase::connected:
        return QStringLiteral("已连接");
    case ConnectionPhase::stopping:
        return QStringLiteral("正在断开");
    case ConnectionPhase::failed:
        return QStringLiteral("连接未通过");
    }
    Q_UNREACHABLE();
}

QString connectionStatusText(const ConnectionStatus &status)
{
    if (status.reconnecting)
        return QStringLiteral("正在自动重连");
    if (!status.automatic)
        return phaseStatusText(status.phase);
    if (status.automaticTesting) {
        if (status.candidateCount > 0)
            return QStringLiteral("正在检测 ") + QString::number(status.testedCount) + u'/'
                + QString::number(status.candidateCount);
        return QStringLiteral("正在获取候选节点");
    }
    return QStringLiteral("正在连接 · ")
        + (status.activeNodeName.isEmpty() ? QStringLiteral("自动选择") : status.activeNodeName);
}

QString liveLatencyText(std::optional<int> latencyMs)
{
    if (!latencyMs)
        return QStringLiteral("实时延迟 —");
    return QStringLiteral("实时延迟 ") + QString::number(*latencyMs) + QStringLiteral(" ms");
}

QString liveRateText(std::optional<double> mbps)
{
    if (!mbps || !std::isfinite(*mbps))
        return QStringLiteral("—");
    return fixedDecimal(*mbps, 2) + QStringLiteral(" Mbps");
}

QString liveRatesText(std::optional<double> downloadMbps, std::optional<double> uploadMbps)
{
    return QStringLiteral("↓ ") + liveRateText(downloadMbps) + QStringLiteral(" · ↑ ") + liveRateText(uploadMbps);
}

QString stopButtonText(bool connecting)
{
    return connecting ? QStringLiteral("取消") : QStringLiteral("断开");
}

} // namespace tavrin
