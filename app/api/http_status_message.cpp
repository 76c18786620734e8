#include "http_status_message.h"

namespace tavrin {

namespace {
const QString passwordPath = QStringLiteral("/v1/me/password");
const QString grantsPath = QStringLiteral("/v1/connect/grants");
} // namespace

QString httpStatusMessage(int status, const QString &path, bool auth)
{
    switch (status) {
    case 401:
        return auth ? QStringLiteral("会话已过期，请重新登录") : QStringLiteral("登录失败，请检查账号和密码");
    case 403:
        return path == passwordPath ? QStringLiteral("当前密码不正确")
                                    : QStringLiteral("当前账号无此权限，或节点当前不可连接");
    case 400:
        if (path == passwordPath)
            return QStringLiteral("新密码不符合要求，或与当前密码相同");
        break;
    case 404:
        return QStringLiteral("管理端未提供该功能，或资源已不存在");
    case 409:
        return path == grantsPath ? QStringLiteral("节点正在准备连接权限，请稍后重试")
                                  : QStringLiteral("当前状态已变更，请刷新后重试");
    case 429:
        return QStringLiteral("操作太频繁，请稍后再试");
    default:
        break;
    }
    return QStringLiteral("管理端请求失败（HTTP %1）").arg(status);
}

} // namespace tavrin
