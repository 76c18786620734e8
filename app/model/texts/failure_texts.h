#pragma once

#include <QString>

namespace tavrin {

// A failure that names nothing the user can act on.
inline QString genericFailureText()
{
    return QStringLiteral("操作失败。请刷新后重试，或联系管理员。");
}

// Controller data that did not decode, whichever member was at fault.
inline QString malformedDataText()
{
    return QStringLiteral("管理端返回了格式无效或不兼容的数据");
}

} // namespace tavrin
