// Private means an access list that grants the current user alone and
// inherits nothing: the local application data folder's own list also lets
// in the administrators and the system, and a folder that an earlier version
// or another program left open would pass its openness on.
#include "user_only_access.h" // windows.h, lean

#include <platform/native_file.h>

namespace tavrin::platform {

namespace {

const wchar_t *wide(const std::u16string &path)
{
    return reinterpret_cast<const wchar_t *>(path.c_str());
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }

    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

bool writeAll(HANDLE file, const char *data, std::size_t size)
{
    while (size > 0) {
        const DWORD step = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, step, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool isDirectory(const std::u16string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool writeFileDurably(const std::u16string &path, const char *data, std::size_t size)
{
    UserOnlyAccess access(UserOnlyAccess::Kind::file);
    if (!access.ready())
        return false;
    // CREATE_ALWAYS keeps an existing file's list, so the list is put on
    // again through the handle before any byte is written.
    const FileHandle file(CreateFileW(wide(path), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ, access.attributes(),
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.get() != INVALID_HANDLE_VALUE && access.applyTo(file.get()) && writeAll(file.get(), data, size)
        && FlushFileBuffers(file.get());
}

StoredRead readRegularFile(const std::u16string &path, std::size_t limit, std::string &content)
{
    const FileHandle file(CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return StoredRead::failed;
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return StoredRead::notRegular;
    content.assign(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const std::size_t left = content.size() - filled;
        DWORD count = 0;
        if (!ReadFile(file.get(), content.data() + filled, left > MAXDWORD ? MAXDWORD : DWORD(left), &count, nullptr))
            return StoredRead::failed;
        if (count == 0)
            break;
        filled += count;
    }
    content.resize(filled);
    return filled > limit ? StoredRead::tooLarge : StoredRead::read;
}

bool replaceFile(const std::u16string &from, const std::u16string &to)
{
    return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool createPrivateDirectory(const std::u16string &path)
{
    UserOnlyAccess access(UserOnlyAccess::Kind::directory);
    if (!access.ready())
        return false;
    // Parents that cannot be created ("C:", a share's root) are left to the
    // last step, which fails when one of them was really missing. Existing
    // parents keep their lists; the ones made here are private. The list is
    // put on again after the creation, which is all Wine keeps.
    for (std::size_t end = path.find_first_of(u"\\/", 1); end != std::u16string::npos;
         end = path.find_first_of(u"\\/", end + 1)) {
        const std::u16string parent = path.substr(0, end);
        if (CreateDirectoryW(wide(parent), access.attributes()))
            access.applyTo(wide(parent));
    }
    if (!CreateDirectoryW(wide(path), access.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    return isDirectory(path) && access.applyTo(wide(path));
}

std::optional<std::int64_t> changeTimeOf(const std::u16string &path)
{
    // Opening for attributes alone, shared in every way, never blocks the
    // file's writers; backup semantics lets a directory open too.
    const FileHandle file(CreateFileW(wide(path), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_BASIC_INFO basic{};
    if (file.get() == INVALID_HANDLE_VALUE
        || !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    return basic.ChangeTime.QuadPart;
}

} // namespace tavrin::platform
