#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin::demo {

// One account of the demo controller and the usage it reports.
struct DemoAccount {
    QString username;
    QString password;
    QString shownName;
    QString description;   // what the account shows, for the printed list
    qint64 quotaBytes = 0; // 0: no quota, as the controller says it
    qint64 usedBytes = 0;
};

// An ordinary account, one without a quota and one whose quota is used up.
QList<DemoAccount> demoAccounts();

// The usage answer for `account`, its traffic spread over `nodeIds`.
nlohmann::ordered_json usageAnswer(const DemoAccount &account, const QStringList &nodeIds);

} // namespace tavrin::demo
