#pragma once

// The file operations whose system calls differ between Windows and POSIX.
// Plain C++ on purpose: the Windows side builds with mingw-w64 alone, without
// Qt, so the Windows code is compiled on every development machine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::platform {

// Creates or truncates `path`, writes `size` bytes of `data` and forces them
// out to the disk before returning. A file it creates is readable and
// writable by the current user only; an existing one is made so before any
// byte is written. False on any failure.
bool writeFileDurably(const std::u16string &path, const char *data, std::size_t size);

// How a bounded read of a stored file ended.
enum class StoredRead { read, notRegular, tooLarge, failed };

// Reads the regular file `path` into `content`, at most `limit` bytes:
// tooLarge when it holds more (only limit + 1 bytes are read to tell), and
// notRegular, without waiting, for a FIFO, device or directory at `path`.
// failed when it cannot be opened or read.
StoredRead readRegularFile(const std::u16string &path, std::size_t limit, std::string &content);

// Renames `from` onto `to`, replacing an existing file in one step. False on
// failure.
bool replaceFile(const std::u16string &from, const std::u16string &to);

// Creates the directory `path` with its missing parents so that only the
// current user can enter the directories it creates; `path` itself is made
// private when it already existed. False when `path` cannot be made a
// private directory.
bool createPrivateDirectory(const std::u16string &path);

// When the file `path` was last written or had its times or attributes set,
// in the system's own units (nanoseconds on POSIX, 100 ns ticks on Windows):
// the inode change time, or the change time NTFS keeps beside the write time.
// Unlike the modification time, the calls that set a file's times cannot put
// it back. nullopt when it cannot be read.
std::optional<std::int64_t> changeTimeOf(const std::u16string &path);

} // namespace tavrin::platform
