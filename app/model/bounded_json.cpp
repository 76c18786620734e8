#include "bounded_json.h"

namespace tavrin::json {

namespace {

// Counts brackets outside strings without building anything. nlohmann copies
// member values recursively when an object grows (ordered_json's members are
// pairs with a const key, which cannot be moved), so a valid document of a
// few hundred kilobytes nested 100,000 levels deep would exhaust the stack
// while it is still being parsed; it has to be refused before that.
bool nestsDeeperThan(QByteArrayView text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (inString) {
            if (c == '\\')
                ++index; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

template<typename Json>
std::optional<Json> parseWithinDepth(QByteArrayView bytes)
{
    if (nestsDeeperThan(bytes, maxJsonDepth))
        return std::nullopt;
    auto parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace

std::optional<nlohmann::ordered_json> parseBounded(QByteArrayView bytes)
{
    return parseWithinDepth<nlohmann::ordered_json>(bytes);
}

std::optional<nlohmann::json> parseBoundedUnordered(QByteArrayView bytes)
{
    return parseWithinDepth<nlohmann::json>(bytes);
}

std::optional<nlohmann::ordered_json> parseBoundedObject(QByteArrayView bytes)
{
    auto parsed = parseBounded(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

} // namespace tavrin::json
