// The client's own texts are string literals somewhere in app/ (C++ or QML).
// This test reads every literal from the source tree and proves that the one
// face behind the screens' family draws each of their characters itself, so
// no text falls back to another face, or to empty boxes on a machine that has
// only that face. Literals that are no user text (keys, paths, patterns) add
// next to nothing beyond ASCII, which the face has anyway.
#include <ui/shell/screen_defaults.h>

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMap>
#include <QRawFont>
#include <QTest>

#include <optional>
#include <utility>

using namespace tavrin;

namespace {

// Where one character occurs: "ui/login_form.cpp:42".
using Occurrences = QMap<char32_t, QStringList>;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The identifier-like run right before `at`: a literal's prefix (u8, L, R...)
// or, before a quote in C++, the digits of a number with separators.
QStringView wordBefore(QStringView text, qsizetype at)
{
    qsizetype start = at;
    while (start > 0 && isWordCharacter(text[start - 1]))
        --start;
    return text.sliced(start, at - start);
}

// The code point of a \u, \U or \u{...} escape starting at `text[at]` (the
// letter), or none for escapes that stand for bytes or control characters.
// `at` is left on the escape's last character.
std::optional<char32_t> escapedCodePoint(QStringView text, qsizetype &at)
{
    const QChar kind = text[at];
    if (kind == u'u' && at + 1 < text.size() && text[at + 1] == u'{') {
        const qsizetype close = text.indexOf(u'}', at);
        const auto digits = text.sliced(at + 2, close - at - 2);
        at = close;
        return digits.toUInt(nullptr, 16);
    }
    if (kind == u'u' || kind == u'U') {
        const qsizetype length = kind == u'u' ? 4 : 8;
        const auto digits = text.sliced(at + 1, length);
        at += length;
        return digits.toUInt(nullptr, 16);
    }
    if (kind == u'\\' || kind == u'"' || kind == u'\'' || kind == u'`')
        return kind.unicode();
    return std::nullopt; // \n, \t, \x.., octal: bytes and controls, never drawn
}

// Adds the characters of every string and character literal of one source
// file to `found`, skipping comments. Raw C++ strings are read verbatim.
class LiteralReader {
public:
    LiteralReader(QStringView text, QString where, bool isQml, Occurrences &found)
        : m_text(text), m_where(std::move(where)), m_isQml(isQml), m_found(found)
    {
    }

    void read()
    {
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            const QChar c = m_text[i];
            if (m_text.sliced(i).startsWith(u"//"))
                i = m_text.indexOf(u'\n', i);
            else if (m_text.sliced(i).startsWith(u"/*"))
                i = skipBlockComment(i);
            else if (!m_isQml && c == u'"' && wordBefore(m_text, i).endsWith(u'R'))
                i = readRaw(i);
            else if (c == u'"' || (c == u'\'' && !isDigitSeparator(i)) || (m_isQml && c == u'`'))
                i = readQuoted(i);
            if (i < 0)
                return;
        }
    }

private:
    qsizetype skipBlockComment(qsizetype at) const
    {
        const qsizetype end = m_text.indexOf(u"*/", at + 2);
        return end < 0 ? end : end + 1;
    }

    // 1'000 in C++; u'x' and L'x' are character literals.
    bool isDigitSeparator(qsizetype at) const
    {
        const QStringView prefix = wordBefore(m_text, at);
        return !m_isQml && !prefix.isEmpty() && prefix != u"u" && prefix != u"U" && prefix != u"L" && prefix != u"u8";
    }

    qsizetype readRaw(qsizetype quote)
    {
        const qsizetype open = m_text.indexOf(u'(', quote);
        const QString close = u')' + m_text.sliced(quote + 1, open - quote - 1).toString() + u'"';
        const qsizetype end = m_text.indexOf(close, open);
        if (end < 0)
            return end;
        for (const char32_t c : m_text.sliced(open + 1, end - open - 1).toUcs4())
            add(c, open);
        return end + close.size() - 1;
    }

    // Returns the position of the closing quote.
    qsizetype readQuoted(qsizetype quote)
    {
        qsizetype i = quote + 1;
        for (; i < m_text.size() && m_text[i] != m_text[quote]; ++i) {
            const qsizetype start = i;
            if (m_text[i] == u'\\') {
                ++i;
                if (const auto escaped = escapedCodePoint(m_text, i))
                    add(*escaped, start);
            } else if (m_text[i].isHighSurrogate()) {
                add(QChar::surrogateToUcs4(m_text[i], m_text[i + 1]), start);
                ++i;
            } else {
                add(m_text[i].unicode(), start);
            }
        }
        return i;
    }

    void add(char32_t c, qsizetype at)
    {
        if (QChar::category(c) == QChar::Other_Control)
            return;
        // Literals come in order, so lines are counted once, up to each one.
        m_line += int(m_text.sliced(m_counted, at - m_counted).count(u'\n'));
        m_counted = at;
        const QString place = m_where + u':' + QString::number(m_line);
        QStringList &places = m_found[c];
        if (places.isEmpty() || places.last() != place)
            places.append(place);
    }

    QStringView m_text;
    QString m_where;
    bool m_isQml;
    Occurrences &m_found;
    qsizetype m_counted = 0;
    int m_line = 1;
};

Occurrences literalCharacters(const QString &root)
{
    Occurrences found;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("Cannot read %s", qPrintable(path));
        const QString text = QString::fromUtf8(file.readAll());
        LiteralReader(text, path.mid(root.size() + 1), path.endsWith(u".qml"), found).read();
    }
    return found;
}

QString describe(char32_t c, const QStringList &places)
{
    return QStringLiteral("U+%1 %2 in %3")
        .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'))
        .arg(QString::fromUcs4(&c, 1), places.join(u", "));
}

} // namespace

class UserTextCoverageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyScreenDefaults(); }

    void theScreenFaceDrawsEveryCharacterOfEveryText()
    {
        const Occurrences found = literalCharacters(QStringLiteral(TAVRIN_APP_SOURCE_DIR));
        // The gathering itself: characters the screens must show, some only
        // written as escapes. Missing here means the reader lost them.
        for (const char32_t c : QStringLiteral("–·’「」—↓↑登录").toUcs4())
            QVERIFY2(found.contains(c),
                     qPrintable(QStringLiteral("no literal of app/ holds ") + QString::fromUcs4(&c, 1)));

        const QFont font(QStringLiteral("QuorvelSans"));
        const QRawFont face = QRawFont::fromFont(font);
        QCOMPARE(face.familyName().toCaseFolded(), QFontInfo(font).family().toCaseFolded());
        QStringList missing;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (!face.supportsCharacter(it.key()))
                missing.append(describe(it.key(), it.value()));
        QVERIFY2(missing.isEmpty(), qPrintable(face.familyName() + QStringLiteral(" lacks:\n") + missing.join(u'\n')));
    }
};

QTEST_MAIN(UserTextCoverageTest)

#include "test_user_text_coverage.moc"
