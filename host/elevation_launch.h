#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavrin::host {

// The OS half of the hand-over to an elevated copy.

// A started elevated copy, held until it is seen to have ended; letting go of
// it lets go of the system's hold on the process.
class ElevatedCopy {
public:
    virtual ~ElevatedCopy() = default;
    // Whether the copy has ended; asks without waiting.
    virtual bool ended() = 0;
};

// What starting the copy came to, once the user answered the prompt.
struct ElevationStart {
    enum class Outcome {
        started,  // `copy` runs
        declined, // the user said no to the prompt
        failed,   // anything else kept the copy from starting
    };
    Outcome outcome = Outcome::failed;
    std::unique_ptr<ElevatedCopy> copy;
};

// What is started, and through what.
struct ElevationTarget {
    QString executable; // the client's program; empty when it could not be read
    // The program that asks for the rights and then runs the rest of its
    // command line with them (POSIX; Windows has the shell's own prompt).
    // Empty where the build names none.
    QString launcher;
    quintptr window = 0; // owns the prompt and the watch's timer (Windows)
};

// This client's own program, the build's launcher and `window`.
ElevationTarget systemElevationTarget(quintptr window);

// Starts `target.executable` with `switches`, with the rights a TUN adapter
// needs, in the executable's folder. Returns when the prompt was answered.
ElevationStart launchElevated(const ElevationTarget &target, const QStringList &switches);

// How often the watch of a started copy looks.
constexpr int elevatedCopyWatchMs = 250;

// Calls `tick` every 250 ms while started: timer 22094 of `window` on
// Windows, a plain timer elsewhere. `tick` may stop the watch.
class ElevatedCopyWatch {
public:
    ElevatedCopyWatch(quintptr window, std::function<void()> tick);
    ~ElevatedCopyWatch();
    ElevatedCopyWatch(const ElevatedCopyWatch &) = delete;
    ElevatedCopyWatch &operator=(const ElevatedCopyWatch &) = delete;

    void start();
    void stop();
    bool running() const;

    struct Native;

private:
    std::unique_ptr<Native> m_native;
};

// The folder of `path`: up to its last "\" or "/", without it.
QString executableFolder(const QString &path);

} // namespace tavrin::host
