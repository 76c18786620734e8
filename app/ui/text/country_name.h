#pragma once

#include <QString>

#include <optional>

namespace tavrin {

// The Chinese name of a country code or English country name, in any case
// and with surrounding blanks ignored: "hong kong " gives "香港". Unknown
// text is shown trimmed but otherwise as written; blank text is "国家未知".
QString countryName(const QString &country);

// The two-letter code that names a node's flag image: a two-letter text is
// taken as it is ("UK" is "gb"), a known name gives its country's code, and
// anything else has no flag.
std::optional<QString> _flagCode(const QString &country);

} // namespace tavrin
