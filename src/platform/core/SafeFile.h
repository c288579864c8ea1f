#pragma once
// Writing a file so that it is either wholly the new content or still wholly
// the old one: the bytes go to a temporary file beside it, which replaces the
// target only after every write succeeded. App data and folders made here:
// the user's alone; a user's new document: as the user's umask says.

#include <QFileDevice>
#include <QString>

#include <functional>

class QIODevice;

// The outcome of a write; on failure `message` names the file and the reason
// (for example "No space left on device") in words fit to show the user.
struct WriteResult {
    bool ok = true;
    QString message;

    explicit operator bool() const { return ok; }
    static WriteResult success() { return {}; }
    static WriteResult failure(const QString& message) { return {false, message}; }
};

class SafeFile {
public:
    // Private: the file ends up 0600 whatever it was before (the application's
    // own data). KeepExisting: a file that exists keeps its permissions, a new
    // one follows the umask (the user's own documents, for others to read too).
    enum class Access { Private, KeepExisting };

    // Writes the content through the device (with writeAll()); returns false
    // when a write failed (the device's error string tells why).
    using Producer = std::function<bool(QIODevice& device)>;

    // Writes every byte or fails. A write the system cut short (file size
    // limit, full disk) is retried so the error string names the real cause
    // instead of the write ending quietly with part of the content.
    static bool writeAll(QIODevice& device, QByteArrayView bytes);

    // Folders missing on the way to the file are made 0700.
    static WriteResult write(const QString& path, const QByteArray& bytes, Access access = Access::Private);
    static WriteResult write(const QString& path, const Producer& produce, Access access = Access::Private);

    // Makes the folder and any missing parents 0700; a folder that already
    // exists at `path` itself is narrowed to 0700, its parents are left as
    // they are.
    static WriteResult makePrivateFolder(const QString& path);

    static constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions privateFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

private:
    static bool makeMissingFolders(const QString& path, QString* failedFolder);
};
