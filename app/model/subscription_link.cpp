#include "subscription_link.h"

#include "json_readers.h"
#include <model/failures/api_failure.h>
#include <model/texts/account_texts.h>

#include <QRegularExpression>
#include <QUrl>

namespace tavrin {

namespace {

const QString singBoxQuery = QStringLiteral("format=sing-box");

[[noreturn]] void refuseLink()
{
    throw ApiFailure(invalidSubscriptionLinkText());
}

QUrl checkedLink(const QString &text)
{
    // QUrl lower-cases the scheme and forgets an empty "@" user part, so the
    // scheme and the authority are checked on the text as received.
    const QString prefix = QStringLiteral("https://");
    if (!text.startsWith(prefix))
        refuseLink();
    const qsizetype authorityEnd = text.indexOf(QRegularExpression(QStringLiteral("[/?#]")), prefix.size());
    const QStringView authority =
        QStringView(text).mid(prefix.size(), authorityEnd < 0 ? -1 : authorityEnd - prefix.size());
    if (authority.contains(u'@'))
        refuseLink();

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        refuseLink();
    // The encoded path, matched without "$": a decoded "%0A" at the end would
    // otherwise slip past the anchor.
    static const QRegularExpression path(QRegularExpression::anchoredPattern(QStringLiteral("/sub/[0-9a-f]{64}")));
    if (!path.match(url.path(QUrl::FullyEncoded)).hasMatch())
        refuseLink();
    return url;
}

} // namespace

QString subscriptionLinkFrom(const nlohmann::ordered_json &answer, SubscriptionFormat format)
{
    const QString text = json::requiredText(answer, "url");
    QUrl url = checkedLink(text);
    if (format == SubscriptionFormat::singBox) {
        // The sing-box link must be the account's own link plus the format
        // query, character for character; any other link could lead the user
        // to somebody else's subscription.
        const auto &singBox = json::memberOrNull(answer, "sing_box_url");
        if (singBox.is_null())
            throw ApiFailure(missingSingBoxLinkText());
        if (!singBox.is_string() || QString::fromStdString(singBox.get<std::string>()) != text + u'?' + singBoxQuery)
            throw ApiFailure(mismatchedSingBoxLinkText());
        url.setQuery(singBoxQuery);
    }
    return url.toString(QUrl::FullyEncoded);
}

} // namespace tavrin
