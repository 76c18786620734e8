// Feeds arbitrary editor texts to RoutingPolicy::parse and checks what holds
// for every policy it accepts: entries are normalised (parsing them again
// changes nothing), distinct, within the limit, and survive the policy file
// within its size limit. Anything else must be a FormatFailure with one of
// the user-facing messages.

#include <model/failures/format_failure.h>
#include <model/routing_policy.h>
#include <storage/routing_preferences.h>

#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tavrin;

namespace {

[[noreturn]] void violated(const char *what)
{
    std::fprintf(stderr, "routing policy property violated: %s\n", what);
    std::abort();
}

void check(bool holds, const char *what)
{
    if (!holds)
        violated(what);
}

// The first byte picks the encoding: odd means raw UTF-16, which reaches
// lone surrogates and characters UTF-8 decoding would have replaced.
QString decode(const std::uint8_t *data, std::size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);
    return text;
}

bool isExpectedMessage(const QString &message)
{
    for (const QString &label : {QStringLiteral("域名"), QStringLiteral("IP")}) {
        if (!message.startsWith(label))
            continue;
        const QStringView rest = QStringView(message).mid(label.size());
        if (rest == u"列表内容过长" || rest == u"最多可添加 1000 条")
            return true;
        if (rest.startsWith(u"列表第 ") && rest.endsWith(u" 行格式无效")) {
            bool number = false;
            const int line = rest.mid(4, rest.size() - 4 - 6).toInt(&number);
            return number && line >= 1;
        }
    }
    return false;
}

void checkList(const QStringList &entries)
{
    check(entries.size() <= RoutingPolicy::entryLimit, "list over the limit");
    check(QSet<QString>(entries.begin(), entries.end()).size() == entries.size(), "duplicate entries");
    for (const QString &entry : entries)
        check(!entry.isEmpty() && entry.trimmed() == entry && !entry.contains(u'\n'), "entry not trimmed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool utf16 = data[0] & 1;
    ++data;
    --size;
    // The two lists are separated by the first zero byte.
    const auto *separator = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
    const std::size_t domainSize = separator ? std::size_t(separator - data) : size;
    const QString domainText = decode(data, domainSize, utf16);
    const QString ipText = separator ? decode(separator + 1, size - domainSize - 1, utf16) : QString();

    RoutingPolicy policy;
    try {
        policy = RoutingPolicy::parse(domainText, ipText);
    } catch (const FormatFailure &failure) {
        check(isExpectedMessage(failure.message), "unexpected failure message");
        return 0;
    }

    check(policy.preset() == RoutingPreset::custom, "parsed preset not custom");
    checkList(policy.domains());
    checkList(policy.ips());
    for (const QString &domain : policy.domains())
        for (const QChar c : domain)
            check((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.',
                  "domain outside its alphabet");

    try {
        const RoutingPolicy again = RoutingPolicy::parse(policy.domains().join(u'\n'), policy.ips().join(u'\n'));
        check(again == policy, "normalising twice changed the policy");

        const RoutingPolicy stored = policy.withPreset(RoutingPreset::proxyList);
        const QByteArray file = encodeRoutingPolicy(stored);
        check(file.size() <= routingPolicyFileLimit, "an accepted policy does not fit its file");
        check(decodeRoutingPolicy(file) == stored, "the policy file does not read back");
    } catch (const FormatFailure &) {
        violated("an accepted policy was refused on the second reading");
    }
    return 0;
}
