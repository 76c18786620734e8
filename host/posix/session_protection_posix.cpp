#include "../session_protection.h"

#include <platform/posix/descriptor_transfer.h>

// The stand-in for the Windows data protection on systems without it. It
// keeps the guarantees that matter to the stored login as far as the system
// allows: the blob is useless without a per-user key that only this user can
// read, the key never lies in the storage directory beside the blobs (a copy
// of that directory carries no key), a blob made for one user does not open
// for another even with the same key, and damage is detected.
//
// Blob: version (1 byte, 1) | nonce (12 random bytes) | AES-256-GCM
// ciphertext (as long as the plain bytes) | tag (16 bytes). The additional
// authenticated data is the version byte followed by the effective uid as
// 8 bytes, big-endian.
//
// Key: 32 random bytes in $XDG_CONFIG_HOME/orvanta-session-key (else
// ~/.config/...), mode 0600, owned by the user. A key file that is not a
// regular file of this user (a pipe, a device, a link), is open to group or
// others, or has the wrong size is refused rather than repaired: replacing it
// would make every blob made with it unreadable, and a key someone else could
// read is no key.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::host {

namespace {

constexpr unsigned char blobVersion = 1;
constexpr std::size_t keyBytes = 32;
constexpr std::size_t nonceBytes = 12;
constexpr std::size_t tagBytes = 16;
constexpr std::size_t headerBytes = 1 + nonceBytes;
constexpr std::size_t overheadBytes = headerBytes + tagBytes;
// EVP takes int lengths; longer inputs go through in steps.
constexpr std::size_t cipherStep = std::size_t(1) << 30;

// Key material that zeroes itself whichever way the scope is left.
struct SessionKey {
    SessionKey() = default;
    SessionKey(const SessionKey &) = delete;
    SessionKey &operator=(const SessionKey &) = delete;
    ~SessionKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    std::array<unsigned char, keyBytes> bytes{};
};

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> absoluteVariable(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> configDirectory()
{
    // Relative values are ignored, as the XDG base directory rules ask.
    if (auto configHome = absoluteVariable("XDG_CONFIG_HOME"))
        return configHome;
    if (auto home = absoluteVariable("HOME"))
        return *home + "/.config";
    struct passwd entry {};
    struct passwd *found = nullptr;
    std::array<char, 16384> buffer{};
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.config";
    return std::nullopt;
}

bool makeDirectories(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

enum class KeyFile { Read, Missing, Refused };

KeyFile readKey(const std::string &path, SessionKey &key)
{
    // O_NOFOLLOW: a symbolic link planted in place of the key is refused
    // instead of being followed to a file of someone else's choosing.
    // O_NONBLOCK: opening a pipe or a device planted there must not wait for
    // a writer; the check below then refuses anything but a regular file.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Refused;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0 || status.st_size != off_t(keyBytes))
        return KeyFile::Refused;
    return platform::readFully(file.get(), key.bytes.data(), key.bytes.size()) ? KeyFile::Read : KeyFile::Refused;
}

std::string hex(const unsigned char *data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        text += digits[data[index] >> 4];
        text += digits[data[index] & 0xf];
    }
    return text;
}

void syncDirectory(const std::string &directory)
{
    const FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle)
        ::fsync(handle.get());
}

enum class KeyCreation { Created, AlreadyThere, Failed };

// Written whole under a private name first and then linked into place, so no
// process ever sees a partly written key, and a key another process put
// there first is never overwritten (link fails instead).
KeyCreation createKey(const std::string &directory, const std::string &path, SessionKey &key)
{
    std::array<unsigned char, 8> suffix{};
    if (RAND_bytes(key.bytes.data(), int(key.bytes.size())) != 1 || RAND_bytes(suffix.data(), int(suffix.size())) != 1)
        return KeyCreation::Failed;
    const std::string partial = path + ".partial-" + hex(suffix.data(), suffix.size());
    {
        const FileDescriptor file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return KeyCreation::Failed;
        // The umask may have taken bits away; the mode must be exactly 0600.
        const bool written = ::fchmod(file.get(), 0600) == 0
            && platform::writeFully(file.get(), key.bytes.data(), key.bytes.size()) && ::fsync(file.get()) == 0;
        if (!written) {
            ::unlink(partial.c_str());
            return KeyCreation::Failed;
        }
    }
    const int linked = ::link(partial.c_str(), path.c_str());
    const int linkError = errno;
    ::unlink(partial.c_str());
    if (linked == 0) {
        syncDirectory(directory);
        return KeyCreation::Created;
    }
    return linkError == EEXIST ? KeyCreation::AlreadyThere : KeyCreation::Failed;
}

// Opening a blob never makes a key: without one no blob can open anyway.
enum class KeyUse { Existing, CreateIfMissing };

bool loadKey(SessionKey &key, KeyUse use)
{
    const auto directory = configDirectory();
    if (!directory || (use == KeyUse::CreateIfMissing && !makeDirectories(*directory)))
        return false;
    const std::string path = *directory + "/orvanta-session-key";
    switch (readKey(path, key)) {
    case KeyFile::Read:
        return true;
    case KeyFile::Refused:
        return false;
    case KeyFile::Missing:
        if (use == KeyUse::Existing)
            return false;
        break;
    }
    switch (createKey(*directory, path, key)) {
    case KeyCreation::Created:
        return true;
    case KeyCreation::AlreadyThere:
        // Another process made the key in the meantime; use that one.
        return readKey(path, key) == KeyFile::Read;
    case KeyCreation::Failed:
        break;
    }
    return false;
}

std::array<unsigned char, 1 + 8> associatedData()
{
    const std::uint64_t uid = ::geteuid();
    std::array<unsigned char, 1 + 8> data{};
    data[0] = blobVersion;
    for (std::size_t index = 0; index < 8; ++index)
        data[1 + index] = static_cast<unsigned char>(uid >> (8 * (7 - index)));
    return data;
}

bool sealBlob(const SessionKey &key, const std::vector<unsigned char> &plain, std::vector<unsigned char> &blob)
{
    if (plain.size() > std::numeric_limits<std::size_t>::max() - overheadBytes)
        return false;
    blob.assign(overheadBytes + plain.size(), 0);
    blob[0] = blobVersion;
    unsigned char *nonce = blob.data() + 1;
    unsigned char *cipherText = blob.data() + headerBytes;
    unsigned char *tag = cipherText + plain.size();
    if (RAND_bytes(nonce, int(nonceBytes)) != 1)
        return false;

    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto aad = associatedData();
    int produced = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &produced, aad.data(), int(aad.size())) != 1)
        return false;
    for (std::size_t offset = 0; offset < plain.size(); offset += cipherStep) {
        const int step = int(std::min(cipherStep, plain.size() - offset));
        if (EVP_EncryptUpdate(context.get(), cipherText + offset, &produced, plain.data() + offset, step) != 1
            || produced != step)
            return false;
    }
    return EVP_EncryptFinal_ex(context.get(), tag, &produced) == 1 && produced == 0
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagBytes), tag) == 1;
}

bool openBlob(const SessionKey &key, const std::vector<unsigned char> &blob, std::vector<unsigned char> &plain)
{
    if (blob.size() < overheadBytes || blob[0] != blobVersion)
        return false;
    const std::size_t size = blob.size() - overheadBytes;
    const unsigned char *nonce = blob.data() + 1;
    const unsigned char *cipherText = blob.data() + headerBytes;
    std::array<unsigned char, tagBytes> tag{};
    std::copy_n(cipherText + size, tagBytes, tag.begin());
    plain.assign(size, 0);

    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto aad = associatedData();
    int produced = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &produced, aad.data(), int(aad.size())) != 1)
        return false;
    for (std::size_t offset = 0; offset < size; offset += cipherStep) {
        const int step = int(std::min(cipherStep, size - offset));
        if (EVP_DecryptUpdate(context.get(), plain.data() + offset, &produced, cipherText + offset, step) != 1
            || produced != step)
            return false;
    }
    std::array<unsigned char, 16> rest{};
    return EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagBytes), tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), rest.data(), &produced) == 1;
}

} // namespace

ProtectionOutcome protectForCurrentUser(const std::vector<unsigned char> &plain, std::vector<unsigned char> &blob)
{
    std::vector<unsigned char> sealed;
    try {
        SessionKey key;
        if (!loadKey(key, KeyUse::CreateIfMissing) || !sealBlob(key, plain, sealed)) {
            blob.clear();
            return ProtectionOutcome::Failed;
        }
    } catch (...) {
        blob.clear();
        return ProtectionOutcome::Failed;
    }
    // Moved in last, so `blob` may be the caller's `plain`, which is wiped
    // rather than freed.
    wipe(blob);
    blob = std::move(sealed);
    return ProtectionOutcome::Succeeded;
}

ProtectionOutcome unprotectForCurrentUser(const std::vector<unsigned char> &blob, std::vector<unsigned char> &plain)
{
    std::vector<unsigned char> opened;
    bool done = false;
    try {
        SessionKey key;
        done = loadKey(key, KeyUse::Existing) && openBlob(key, blob, opened);
    } catch (...) {
        done = false;
    }
    if (!done) {
        // Whatever was decrypted before the tag check failed is not trusted
        // and not left lying around either.
        wipe(opened);
        plain.clear();
        return ProtectionOutcome::Failed;
    }
    wipe(plain);
    plain = std::move(opened);
    return ProtectionOutcome::Succeeded;
}

void wipe(std::vector<unsigned char> &bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace tavrin::host
