#pragma once

#include <QMetaType>
#include <QTest>

#include <nlohmann/json.hpp>

namespace tavrin::test {

// One JSON value in a QtTest data table. A metatype of a type looks for a
// QDebug operator, and nlohmann's json converts itself to any type on demand:
// on Windows that search reaches Qt's `operator<<(QDebug, const MSG &)` and
// fails to compile. This cell converts to nothing, so json itself never
// becomes a metatype.
struct JsonCell {
    nlohmann::ordered_json value;
};

} // namespace tavrin::test

Q_DECLARE_METATYPE(tavrin::test::JsonCell)

namespace tavrin::test {

// The JSON of the current row's `column`, a column of JsonCell.
inline const nlohmann::ordered_json &fetchJson(const char *column)
{
    return static_cast<const JsonCell *>(QTest::qData(column, qMetaTypeId<JsonCell>()))->value;
}

} // namespace tavrin::test

// A row's JSON value goes into its column as a JsonCell: this plain overload
// wins over QtTest's template, which would make json a metatype.
inline QTestData &operator<<(QTestData &data, const nlohmann::ordered_json &value)
{
    return data << tavrin::test::JsonCell{value};
}
