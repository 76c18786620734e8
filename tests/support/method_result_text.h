/*
 * Formats a method reply by its kind, as a newly allocated string that the caller must free.
 */
#pragma once

#include <support/standard_method_codec.h>

#include <QTest>

namespace tavrin {

// Lets QCOMPARE print both replies when they differ.
inline char *toString(const MethodResult &result)
{
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        // The type name is printed as well because values without a text form, such as maps,
        // convert to an empty string.
        return QTest::toString(QStringLiteral("success(%1: %2)")
                                   .arg(QString::fromLatin1(result.value().typeName()), result.value().toString()));
    case MethodResult::Kind::Error:
        return QTest::toString(QStringLiteral("error(%1, %2)").arg(result.errorCode(), result.errorMessage()));
    case MethodResult::Kind::NotImplemented:
        break;
    }
    return QTest::toString(QStringLiteral("not implemented"));
}

} // namespace tavrin
