#include "proxy_settings.h"

#include <QRegularExpression>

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

} // namespace

ProxySettings parseProxySettings(const QString &queryOutput)
{
    static const QRegularExpression line(
        QStringLiteral("^[ \\t]*(ProxyEnable|ProxyServer|AutoConfigURL)[ \\t]+(REG_\\w+)([ \\t]*)([^\\r\\n]*)"),
        QRegularExpression::MultilineOption);
    ProxySettings settings;
    for (const auto &match : line.globalMatch(queryOutput)) {
        const QString name = match.captured(1);
        const QString value = match.captured(4).trimmed();
        if (name == proxyEnableName)
            settings.enabled = value;
        else if (name == autoConfigUrlName)
            settings.pac = value;
        else
            settings.server = value;
        if (readExactly(name, match.captured(2), match.captured(3), match.captured(4)))
            settings.inexact.remove(name);
        else
            settings.inexact.insert(name);
    }
    return settings;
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
