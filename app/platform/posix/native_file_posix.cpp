// Private means mode 0700 for directories and 0600 for files: the storage
// directory holds the device identity, the catalog and the routing policy,
// which other local users have no business reading.
#include <platform/native_file.h>

#include "descriptor_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace tavrin::platform {

namespace {

constexpr mode_t privateFile = 0600;
constexpr mode_t privateDirectory = 0700;

// The file-system encoding of a path: UTF-8.
std::string encoded(const std::u16string &path)
{
    return std::filesystem::path(path).string();
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

bool writeFileDurably(const std::u16string &path, const char *data, std::size_t size)
{
    const Descriptor file(::open(encoded(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, privateFile));
    // fchmod also tightens a file that an older version left readable to all,
    // and undoes whatever the umask did to a new one.
    return file.get() >= 0 && ::fchmod(file.get(), privateFile) == 0 && writeFully(file.get(), data, size)
        && ::fsync(file.get()) == 0;
}

StoredRead readRegularFile(const std::u16string &path, std::size_t limit, std::string &content)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const Descriptor file(::open(encoded(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
        return StoredRead::failed;
    if (!S_ISREG(status.st_mode))
        return StoredRead::notRegular;
    content.assign(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t count = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return StoredRead::failed;
        if (count == 0)
            break;
        filled += std::size_t(count);
    }
    content.resize(filled);
    return filled > limit ? StoredRead::tooLarge : StoredRead::read;
}

bool replaceFile(const std::u16string &from, const std::u16string &to)
{
    return std::rename(encoded(from).c_str(), encoded(to).c_str()) == 0;
}

bool createPrivateDirectory(const std::u16string &path)
{
    const std::string target = encoded(path);
    for (std::size_t slash = target.find('/', 1); slash != std::string::npos; slash = target.find('/', slash + 1)) {
        if (::mkdir(target.substr(0, slash).c_str(), privateDirectory) != 0 && errno != EEXIST)
            return false;
    }
    if (::mkdir(target.c_str(), privateDirectory) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    return ::stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
        && ((status.st_mode & 07777) == privateDirectory || ::chmod(target.c_str(), privateDirectory) == 0);
}

std::optional<std::int64_t> changeTimeOf(const std::u16string &path)
{
    struct stat status {};
    if (::stat(encoded(path).c_str(), &status) != 0)
        return std::nullopt;
    return std::int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
}

} // namespace tavrin::platform
