#include "proxy_settings.h"

#include <QRegularExpression>

#include <optional>
#include <utility>

namespace tavrin {

namespace {

// reg.exe pads the name, type and data columns with exactly four spaces.
const QString columnGap = QStringLiteral("    ");

QString expectedType(const QString &name)
{
    return name == proxyEnableName ? QStringLiteral("REG_DWORD") : QStringLiteral("REG_SZ");
}

// Text reg.exe printed unchanged: printable ASCII survives every code page,
// while a character the code page lacks comes out as "?", which no proxy
// address or enable flag contains.
bool plainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'?')
            return false;
    }
    return true;
}

bool readExactly(const QString &name, const QString &type, const QString &gap, const QString &rawData)
{
    // Padding beyond the column gap, or after the data, belongs to the value
    // and is lost when the value is trimmed.
    const bool untrimmed = gap == columnGap && rawData == rawData.trimmed();
    return type == expectedType(name) && untrimmed && plainAscii(rawData);
}

// One value line: its name, type, the gap after the type and the data.
const QString valueLine =
    QStringLiteral("[ \\t]*(ProxyEnable|ProxyServer|AutoConfigURL)[ \\t]+(REG_\\w+)([ \\t]*)([^\\r\\n]*)");

void record(ProxySettings &settings, const QRegularExpressionMatch &match)
{
    const QString name = match.captured(1);
    settings.value(name) = match.captured(4).trimmed();
    if (readExactly(name, match.captured(2), match.captured(3), match.captured(4)))
        settings.inexact.remove(name);
    else
        settings.inexact.insert(name);
}

} // namespace

const std::optional<QString> &ProxySettings::value(const QString &name) const
{
    Q_ASSERT(name == proxyEnableName || name == proxyServerName || name == autoConfigUrlName);
    return name == proxyEnableName ? enabled : name == autoConfigUrlName ? pac : server;
}

std::optional<QString> &ProxySettings::value(const QString &name)
{
    return const_cast<std::optional<QString> &>(std::as_const(*this).value(name));
}

ProxySettings parseProxySettings(const QString &queryOutput)
{
    static const QRegularExpression line(QLatin1Char('^') + valueLine, QRegularExpression::MultilineOption);
    ProxySettings settings;
    for (const auto &match : line.globalMatch(queryOutput))
        record(settings, match);
    return settings;
}

void confirmProxyValue(ProxySettings &settings, const QString &name, const std::optional<QString> &singleQueryOutput)
{
    // A blank line, the key, the value, and a blank line after it.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("\\r\\n[^\\r\\n]+\\r\\n([^\\r\\n]*)\\r\\n\\r\\n")));
    static const QRegularExpression line(QRegularExpression::anchoredPattern(valueLine));
    const auto whole = singleQueryOutput ? shape.match(*singleQueryOutput) : QRegularExpressionMatch();
    const auto value = whole.hasMatch() ? line.match(whole.captured(1)) : QRegularExpressionMatch();
    if (value.hasMatch() && value.captured(1) == name)
        record(settings, value);
    else
        settings.inexact.insert(name);
}

bool _manualEnabled(const std::optional<QString> &text)
{
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    bool parsed = false;
    const qlonglong number = trimmed.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
        ? trimmed.mid(2).toLongLong(&parsed, 16)
        : trimmed.toLongLong(&parsed, 10);
    return !parsed || number != 0;
}

} // namespace tavrin
