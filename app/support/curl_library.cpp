/*
 * Loads libcurl at run time and hands out a table of its functions. The first call runs load(),
 * whose outcome, the full table or an error text, is kept in one static; later calls read that
 * outcome, so a failed load is not tried again. Both public functions return the same table, so an
 * entry swapped through one is seen through the other.
 */
#include "curl_library.h"

#include <build_settings.h>

#include <QCoreApplication>
#include <QLibrary>

#include <stdexcept>
#include <string>
#include <variant>

namespace tavrin {

namespace {

using Loaded = std::variant<CurlLibrary, std::string>;

QString runtimePath()
{
    const QString name = QString::fromUtf8(build::curlRuntime);
#ifdef Q_OS_WIN
    // Beside the executable only: a bare name would also be looked for in the
    // working directory and along PATH.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
#else
    return name;
#endif
}

template<typename Entry>
bool resolve(QLibrary &library, const char *name, Entry &entry)
{
    entry = reinterpret_cast<Entry>(library.resolve(name));
    return entry != nullptr;
}

Loaded load()
{
    // Never unloaded: transfers and curl's global state live until the end.
    static QLibrary library(runtimePath());
    if (!library.load())
        return "libcurl could not be loaded: " + library.errorString().toStdString();
    CurlLibrary entries{};
// For easy_init this looks up "curl_easy_init" and stores it in entries.easy_init; the first name
// not found ends load() with that name in the error.
#define TAVRIN_CURL_RESOLVE(name)                                                                                      \
    if (!resolve(library, "curl_" #name, entries.name))                                                                \
        return std::string("libcurl lacks curl_" #name);
    TAVRIN_CURL_ENTRIES(TAVRIN_CURL_RESOLVE)
#undef TAVRIN_CURL_RESOLVE
    if (entries.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return std::string("libcurl could not be initialised");
    return entries;
}

CurlLibrary &loadedOnce()
{
    static Loaded loaded = load();
    if (const auto *failure = std::get_if<std::string>(&loaded))
        throw std::runtime_error(*failure);
    return std::get<CurlLibrary>(loaded);
}

} // namespace

const CurlLibrary &curl()
{
    return loadedOnce();
}

CurlLibrary &curlEntriesForTests()
{
    return loadedOnce();
}

} // namespace tavrin
