#pragma once

#include "run_task.h"

#include "manual_clock.h"
#include "placed_program.h"
#include <core/system_proxy/proxy_liveness.h>
#include <core/system_proxy/system_proxy.h>
#include <model/failures/core_failure.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <utility>

namespace tavrin::test {

// Store values of the two types the proxy writer uses.
inline nlohmann::ordered_json sz(const char *text)
{
    return nlohmann::ordered_json{{"type", "REG_SZ"}, {"data", text}};
}
inline nlohmann::ordered_json dword(unsigned value)
{
    return nlohmann::ordered_json{{"type", "REG_DWORD"}, {"data", value}};
}

// A store value in its text form, which QTest can compare and print; equal
// texts mean the same values, types and order.
inline QByteArray text(const nlohmann::ordered_json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// A Windows directory holding the reg.exe stand-in (the program named by
// TAVRIN_REG_STAND_IN) over a store the test fills, a storage directory for
// the journal, a manual clock and a loopback probe that answers from the set
// of ports the test calls live. The writer's journals name `self` as their
// owner, a fixed identity that no running process has.
class RegistryFixture {
public:
    using Json = nlohmann::ordered_json;

    RegistryFixture()
    {
        QDir().mkpath(m_root.filePath("System32"));
        placeProgram(QStringLiteral(TAVRIN_REG_STAND_IN), m_root.filePath("System32/reg.exe"));
    }

    ManualClock clock;
    std::set<std::pair<bool, quint16>> live; // (IPv6, port) where something listens
    int probes = 0;
    platform::ProcessIdentity self{4242, 99};

    QString storePath() const { return m_root.filePath("store.json"); }
    QString storageDirectory() const { return m_root.filePath("storage"); }
    QString journalPath() const { return proxyJournalPath(storageDirectory()); }

    // The store's values: {"Name": {"type": ..., "data": ...}}.
    void setValues(const Json &values) { write(storePath(), Json{{"values", values}}.dump()); }
    Json values() const
    {
        QFile file(storePath());
        if (!file.open(QIODevice::ReadOnly))
            return Json::object();
        return Json::parse(file.readAll().toStdString()).value("values", Json::object());
    }
    // Faults by call number, as the stand-in reads them.
    void setFaults(const Json &faults) { write(m_root.filePath("faults.json"), faults.dump()); }
    void setJournal(const QByteArray &content)
    {
        QDir().mkpath(storageDirectory());
        write(journalPath(), content);
    }
    QByteArray journal() const
    {
        QFile file(journalPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every argument list the stand-in was started with, in order.
    QList<QStringList> calls() const
    {
        QList<QStringList> calls;
        QFile file(m_root.filePath("calls.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList arguments;
            const Json call = Json::parse(line.toStdString());
            for (const auto &argument : call["arguments"])
                arguments << QString::fromStdString(argument.get<std::string>());
            calls << arguments;
        }
        return calls;
    }

    // The system environment with SystemRoot here, where the POSIX stand-in
    // of a whole client finds System32, and the stand-in's files named.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SystemRoot", m_root.path());
        environment.insert("TAVRIN_REG_STORE", storePath());
        environment.insert("TAVRIN_REG_LOG", m_root.filePath("calls.jsonl"));
        environment.insert("TAVRIN_REG_FAULTS", m_root.filePath("faults.json"));
        return environment;
    }

    // Points this process's environment at the fixture, for a proxy writer
    // the client builds for itself: it finds reg.exe and its store through
    // the environment, as on Windows it finds the system's.
    void useInThisProcess() const
    {
        const QProcessEnvironment variables = environment();
        for (const char *name : {"SystemRoot", "TAVRIN_REG_STORE", "TAVRIN_REG_LOG", "TAVRIN_REG_FAULTS"})
            qputenv(name, variables.value(QString::fromLatin1(name)).toUtf8());
    }

    // This folder's System32 as the system directory, with environment().
    platform::SystemTools tools() const { return platform::SystemTools{m_root.filePath("System32"), environment()}; }

    std::unique_ptr<WindowsProxy> proxy()
    {
        RefusalProbe probe = [this](QHostAddress address, quint16 port) -> QCoro::Task<bool> {
            ++probes;
            co_return !live.count({address.protocol() == QAbstractSocket::IPv6Protocol, port});
        };
        return std::make_unique<WindowsProxy>(clock, storageDirectory(), tools(), probe, self);
    }

    // Runs `task` to its end; whenever the loopback probe ran, virtual time
    // moves on by the recheck delay, so the second round of probes follows.
    template<typename T>
    T drive(QCoro::Task<T> task)
    {
        const Completion<T> done = startTask(std::move(task));
        int advancedAt = 0;
        spinUntil(
            [&] {
                if (probes > advancedAt) {
                    advancedAt = probes;
                    clock.advance(refusalRecheckDelay);
                }
                return done.isSettled();
            },
            std::chrono::seconds(20));
        return runTask(done.take(), std::chrono::seconds(1));
    }

    // The failure's text, or "<no failure>".
    template<typename T>
    QString failureOf(QCoro::Task<T> task)
    {
        try {
            drive(std::move(task));
        } catch (const CoreFailure &failure) {
            return failure.message;
        }
        return QStringLiteral("<no failure>");
    }

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }
    static void write(const QString &path, const std::string &content)
    {
        write(path, QByteArray::fromStdString(content));
    }

    QTemporaryDir m_root;
};

} // namespace tavrin::test
