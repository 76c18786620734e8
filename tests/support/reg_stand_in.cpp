// Stands in for Windows' reg.exe in tests, placed in the system directory a
// test names (see registry_fixture.h). It keeps the one Internet Settings key of the current
// user in a JSON file and answers the three forms the proxy writer runs,
// printing what Wine's reg.exe prints for them (checked against it by
// test_reg_stand_in):
//
//   query KEY
//   query KEY /v NAME
//   add KEY /v NAME /t TYPE /d DATA /f
//   delete KEY /v NAME /f
//
// Any other argument list ends with exit code 2 and a note on standard
// error, so a test never mistakes an unexpected call for a real answer.
// Text data is printed as it is, line breaks included, as both Windows' and
// Wine's reg.exe print it. Output goes through a code page that holds only ASCII: every other
// character prints as "?", as it does from Wine's reg.exe.
//
// TAVRIN_REG_STORE: the store, {"values": {"NAME": {"type": "REG_SZ",
//   "data": "text"}, "ProxyEnable": {"type": "REG_DWORD", "data": 1}}}.
//   A missing file is an empty key.
// TAVRIN_REG_LOG: one line {"arguments": [...]} is appended per call, before
//   anything else happens; call N is the N-th line.
// TAVRIN_REG_FAULTS (optional): {"N": {...}} changes call N, in this order:
//   "waitFor": a path, blocks until that file exists; "store": an object
//   that replaces the store (another program's change); "delayMs": sleeps;
//   "hang": true, never answers; "exit": ends with that code, silently and
//   without touching the store; "waitAfter": a path, answers (the store
//   already changed) and then blocks until that file exists before it ends.
//   Both waits create "<path>.waiting" as they begin, so a test knows the
//   call is held exactly there.

#include "replace_file.h"
#include "standard_output.h"
#include "wait_forever.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

const std::string keyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char *const completed = "reg: The operation completed successfully\r\n";

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isOurKey(const std::string &key)
{
    for (const std::string root : {"hkcu\\", "hkey_current_user\\"}) {
        if (lower(key) == root + lower(keyPath))
            return true;
    }
    return false;
}

Json readJson(const char *path, Json fallback)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fallback;
    return Json::parse(file);
}

void writeStore(const char *path, const Json &store)
{
    const std::string temporary = std::string(path) + ".part";
    std::ofstream(temporary, std::ios::binary) << store.dump(2);
    tavrin::test::replaceFile(temporary.c_str(), path);
}

int appendToLog(const char *path, const std::vector<std::string> &arguments)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << Json{{"arguments", arguments}}.dump() << '\n';
    std::ifstream log(path, std::ios::binary);
    return int(std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n'));
}

// UTF-8 text as an ASCII-only code page prints it.
std::string printable(const std::string &text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x80)
            out += char(c);
        else if ((c & 0xc0) != 0x80) // one "?" per character, not per byte
            out += '?';
    }
    return out;
}

std::string dataText(const Json &value)
{
    if (value["type"] == "REG_DWORD") {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", value["data"].get<unsigned>());
        return hex;
    }
    return value["data"].get<std::string>();
}

std::string valueLine(const std::string &name, const Json &value)
{
    return "    " + name + "    " + value["type"].get<std::string>() + "    " + dataText(value) + "\r\n";
}

std::string keyHeading()
{
    return "\r\nHKEY_CURRENT_USER\\" + keyPath + "\r\n";
}

// One value, its name matched ignoring case as the registry does and printed
// as it was asked for, as Wine's reg.exe prints it.
int queryValue(const Json &store, const std::string &wanted)
{
    for (const auto &[name, value] : store["values"].items()) {
        if (lower(name) == lower(wanted)) {
            std::cout << printable(keyHeading() + valueLine(wanted, value) + "\r\n");
            return 0;
        }
    }
    std::cout << "\r\nreg: Unable to find the specified registry value\r\n";
    return 1;
}

int query(const Json &store)
{
    std::vector<std::string> names;
    for (const auto &[name, value] : store["values"].items())
        names.push_back(name);
    // Wine's registry keeps values sorted by name, ignoring case.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return lower(a) < lower(b); });
    std::string out = keyHeading();
    for (const std::string &name : names)
        out += valueLine(name, store["values"][name]);
    std::cout << printable(out + "\r\n");
    return 0;
}

// reg.exe's reading of /d for a DWORD: hexadecimal after "0x", otherwise
// decimal, the whole text, no sign, within 32 bits.
bool parseDword(const std::string &data, unsigned long &value)
{
    if (data.size() > 1 && data[0] == '-')
        return false;
    const bool hex = data.size() > 1 && (data[1] == 'x' || data[1] == 'X');
    char *rest = nullptr;
    errno = 0;
    value = std::strtoul(data.c_str(), &rest, hex ? 16 : 10);
    return *rest == '\0' && errno == 0 && value <= 0xffffffffUL;
}

int add(Json &store, const std::string &name, const std::string &type, const std::string &data)
{
    if (type == "REG_DWORD") {
        unsigned long number = 0;
        if (!parseDword(data, number)) {
            std::cout << "reg: The option [/d] must be followed by a valid numeric value\r\n";
            return 1;
        }
        store["values"][name] = Json{{"type", type}, {"data", number}};
    } else {
        store["values"][name] = Json{{"type", type}, {"data", data}};
    }
    std::cout << completed;
    return 0;
}

int remove(Json &store, const std::string &name)
{
    if (!store["values"].contains(name)) {
        std::cout << "reg: Unable to find the specified registry value\r\n";
        return 1;
    }
    store["values"].erase(name);
    std::cout << completed;
    return 0;
}

void waitForFile(const Json &path)
{
    std::ofstream(path.get<std::string>() + ".waiting", std::ios::binary);
    while (::access(path.get<std::string>().c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void applyFaultsBeforeAnswer(const Json &fault, const char *storePath)
{
    if (fault.contains("waitFor"))
        waitForFile(fault["waitFor"]);
    if (fault.contains("store"))
        writeStore(storePath, fault["store"]);
    if (fault.contains("delayMs"))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault["delayMs"].get<int>()));
    if (fault.value("hang", false))
        tavrin::test::waitForever();
}

int unsupported()
{
    std::cerr << "reg stand-in: unsupported arguments\n";
    return 2;
}

int answer(const std::vector<std::string> &a, const char *storePath)
{
    Json store = readJson(storePath, Json::object());
    if (!store.contains("values"))
        store["values"] = Json::object();
    if (a.size() == 2 && a[0] == "query" && isOurKey(a[1]))
        return query(store);
    if (a.size() == 4 && a[0] == "query" && isOurKey(a[1]) && a[2] == "/v")
        return queryValue(store, a[3]);
    int code = 0;
    if (a.size() == 9 && a[0] == "add" && isOurKey(a[1]) && a[2] == "/v" && a[4] == "/t" && a[6] == "/d"
        && a[8] == "/f")
        code = add(store, a[3], a[5], a[7]);
    else if (a.size() == 5 && a[0] == "delete" && isOurKey(a[1]) && a[2] == "/v" && a[4] == "/f")
        code = remove(store, a[3]);
    else
        return unsupported();
    if (code == 0)
        writeStore(storePath, store);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    tavrin::test::writeStandardOutputAsIs();
    const char *storePath = std::getenv("TAVRIN_REG_STORE");
    const char *logPath = std::getenv("TAVRIN_REG_LOG");
    const char *faultsPath = std::getenv("TAVRIN_REG_FAULTS");
    if (!storePath || !logPath)
        return unsupported();
    const std::vector<std::string> a(argv + 1, argv + argc);
    const int call = appendToLog(logPath, a);
    const Json faults = faultsPath ? readJson(faultsPath, Json::object()) : Json::object();
    const Json fault = faults.value(std::to_string(call), Json::object());
    applyFaultsBeforeAnswer(fault, storePath);
    if (fault.contains("exit"))
        return fault["exit"].get<int>();

    const int code = answer(a, storePath);
    if (fault.contains("waitAfter")) {
        std::cout.flush();
        waitForFile(fault["waitAfter"]);
    }
    return code;
}
