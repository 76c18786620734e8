/*
 * Compares generated text with an expected file, or rewrites that file when the environment asks
 * for it. Host names are swapped for placeholders before either path is taken, so rewritten files
 * hold placeholders as well.
 */
#include "golden_file.h"

#include <build_settings.h>

#include <QFile>
#include <QList>

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::test {

namespace {

const std::array<std::pair<QByteArray, QByteArray>, 4> hostPlaceholders{{
    {"@EXIT_PROBE_HOST@", build::exitProbeHost},
    {"@LATENCY_PROBE_HOST@", build::latencyProbeHost},
    {"@DOWNLOAD_TEST_HOST@", build::downloadTestHost},
    {"@DIRECT_EXCEPTION_HOST@", build::directExceptionHost},
}};

// Only whole rule entries ("full:host") are replaced: a host may also be the
// tail of another one.
QByteArray withPlaceholders(QByteArray text)
{
    for (const auto &[placeholder, host] : hostPlaceholders)
        text.replace("\"full:" + host + '"', "\"full:" + placeholder + '"');
    return text;
}

QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    const QList<QByteArray> actualLines = actual.split('\n');
    const QList<QByteArray> expectedLines = expected.split('\n');
    // Runs to the longer of the two, so surplus lines count as differences. A missing final
    // newline shows too: "a\n" splits into "a" and an empty line, which differs from "<end of
    // text>".
    for (qsizetype line = 0; line < std::max(actualLines.size(), expectedLines.size()); ++line) {
        const QByteArray got = actualLines.value(line, "<end of text>");
        const QByteArray want = expectedLines.value(line, "<end of text>");
        // Whole lines are compared but only 200 bytes of each are shown, so two long lines can
        // look alike in the message.
        if (got != want)
            return QStringLiteral("line %1\n   actual: %2\n expected: %3")
                .arg(line + 1)
                .arg(QString::fromUtf8(got.left(200)), QString::fromUtf8(want.left(200)));
    }
    return {};
}

} // namespace

QString goldenDifference(const QString &path, const QByteArray &actual)
{
    const QByteArray text = withPlaceholders(actual);
    QFile golden(path);
    // Only the value 1 rewrites; an unset or non-numeric variable reads as 0.
    if (qEnvironmentVariableIntValue("TAVRIN_REGENERATE_GOLDEN") == 1) {
        // A short write counts as failure too, since it would leave a truncated expected file.
        if (!golden.open(QIODevice::WriteOnly | QIODevice::Truncate) || golden.write(text) != text.size())
            return path + QStringLiteral(" could not be written");
        qInfo("rewrote %s", qPrintable(path));
        return {};
    }
    if (!golden.open(QIODevice::ReadOnly))
        return path + QStringLiteral(" is missing; TAVRIN_REGENERATE_GOLDEN=1 writes it");
    return firstDifference(text, golden.readAll());
}

} // namespace tavrin::test
