#include "data/CheckedSaveFile.h"

#include "data/FailureText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

constexpr qint64 kBufferSize = 64 * 1024;
const char kTempMarker[] = ".waybill-tmp-";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::function<void(int)> &createHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// Takes the lock on fd without waiting, then checks that path still names fd's file: a file
// unlinked by whoever held the lock before is no longer in place.
bool lockedAndInPlace(int fd, const QString &path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || ::stat(encoded(path).constData(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

void setCreateHook(std::function<void(int attempt)> hook)
{
    createHook() = std::move(hook);
}

FileError::FileError(const QString &action, const QString &path, int code, const QString &systemText)
    : std::runtime_error(failures::fileText(action, path, code, systemText).toStdString()), m_action(action),
      m_path(path), m_systemText(systemText), m_code(code)
{
}

FileError FileError::fromErrno(const QString &action, const QString &path)
{
    const int code = errno;
    return FileError(action, path, code, errnoText(code));
}

QString temporaryNameFor(const QString &target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + QLatin1String(kTempMarker);
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

bool isTemporaryName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.waybill-tmp-[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

int removeLeftoverTemporaryFiles(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!isTemporaryName(name))
            continue;
        const QString path = dir.filePath(name);
        // A copy of the program that is still writing holds the lock: its file stays. The file is
        // removed only while locked here and only if the name still leads to it.
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (lockedAndInPlace(fd, path) && ::unlink(encoded(path).constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

CheckedSaveFile::CheckedSaveFile(const QString &target) : m_target(target)
{
    // A link is followed, as an editor would: the file it points at is replaced, the link stays.
    const QFileInfo info(target);
    if (info.isSymLink())
        m_target = info.symLinkTarget();
}

CheckedSaveFile::~CheckedSaveFile()
{
    if (!m_committed)
        discard();
}

void CheckedSaveFile::create()
{
    if (m_fd >= 0)
        return;
    const QString action = QStringLiteral("写入");
    int failure = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_tempPath = temporaryNameFor(m_target);
        // 0666 less the umask, as any new file; an existing target's permissions are kept.
        m_fd = ::open(encoded(m_tempPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            failure = errno;
            if (failure == EEXIST)
                continue;
            break;
        }
        if (createHook())
            createHook()(attempt);
        // Another copy's start-up clean-up may have found the new file before it was locked. It
        // removes only files it holds locked, so the file is ours once we hold the lock and the
        // name still leads to it; otherwise it is left to the clean-up and another name is tried.
        if (lockedAndInPlace(m_fd, m_tempPath))
            break;
        ::close(m_fd);
        m_fd = -1;
        failure = EBUSY;
    }
    if (m_fd < 0) {
        m_tempPath.clear();
        throw FileError(action, m_target, failure, errnoText(failure));
    }
    struct stat st;
    if (::stat(encoded(m_target).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(m_fd, st.st_mode & 07777);
    m_buffer.reserve(kBufferSize);
    m_errorCode = 0;
    m_committed = false;
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void CheckedSaveFile::fail(const QString &action, int code)
{
    if (m_errorCode)
        return;
    m_errorCode = code;
    m_errorAction = action;
    setErrorString(errnoText(code));
}

bool CheckedSaveFile::flushBuffer()
{
    const char *p = m_buffer.constData();
    qint64 left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("写入"), errno);
            return false;
        }
        if (n == 0) {
            fail(QStringLiteral("写入"), EIO);
            return false;
        }
        p += n;
        left -= n;
    }
    m_buffer.clear();
    return true;
}

qint64 CheckedSaveFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_errorCode)
        return -1;
    if (m_buffer.size() + size > kBufferSize && !flushBuffer())
        return -1;
    if (size >= kBufferSize) {
        m_buffer = QByteArray::fromRawData(data, int(size));
        const bool ok = flushBuffer();
        m_buffer = QByteArray();
        m_buffer.reserve(kBufferSize);
        return ok ? size : -1;
    }
    m_buffer.append(data, size);
    return size;
}

void CheckedSaveFile::throwIfFailed()
{
    if (m_errorCode)
        throw FileError(m_errorAction, m_target, m_errorCode, errnoText(m_errorCode));
}

void CheckedSaveFile::sync()
{
    if (m_fd < 0) {
        throwIfFailed();
        throw FileError(QStringLiteral("写入"), m_target, EBADF, errnoText(EBADF));
    }
    if (!m_errorCode)
        flushBuffer();
    throwIfFailed();
    if (::fsync(m_fd) != 0)
        fail(QStringLiteral("写入磁盘"), errno);
    throwIfFailed();
}

qint64 CheckedSaveFile::sizeOnDisk()
{
    struct stat st;
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}

QByteArray CheckedSaveFile::tail(int count)
{
    const qint64 size = sizeOnDisk();
    if (size <= 0)
        return QByteArray();
    const qint64 from = std::max<qint64>(0, size - count);
    QByteArray bytes(int(size - from), Qt::Uninitialized);
    const ssize_t n = ::pread(m_fd, bytes.data(), size_t(bytes.size()), off_t(from));
    return n < 0 ? QByteArray() : bytes.left(int(n));
}

QByteArray CheckedSaveFile::contentsOnDisk()
{
    const qint64 size = sizeOnDisk();
    if (size < 0 || size > std::numeric_limits<int>::max())
        throw FileError(QStringLiteral("读回"), m_target, size < 0 ? EBADF : EFBIG,
                        errnoText(size < 0 ? EBADF : EFBIG));
    QByteArray bytes(int(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileError::fromErrno(QStringLiteral("读回"), m_target);
        done += n;
    }
    return bytes;
}

void CheckedSaveFile::overwrite(qint64 offset, const QByteArray &bytes)
{
    throwIfFailed();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(QStringLiteral("写入"), n < 0 ? errno : ENOSPC);
            throwIfFailed();
        }
        done += n;
    }
}

void CheckedSaveFile::commit()
{
    try {
        sync();
        if (::rename(encoded(m_tempPath).constData(), encoded(m_target).constData()) != 0)
            throw FileError::fromErrno(QStringLiteral("替换"), m_target);
    } catch (...) {
        discard();
        throw;
    }
    finishCommit();
}

// The file has its name: close it and sync the folder, so the new name survives a crash.
void CheckedSaveFile::finishCommit()
{
    m_committed = true;
    const int rc = ::close(m_fd);
    m_fd = -1;
    QIODevice::close();
    syncFolder(QFileInfo(m_target).absolutePath());
    if (rc != 0)
        throw FileError::fromErrno(QStringLiteral("写入"), m_target);
}

bool CheckedSaveFile::commitAsNew()
{
    const QByteArray from = encoded(m_tempPath), to = encoded(m_target);
    bool placed = false;
    try {
        sync();
        // renameat2 refuses an existing target; where the file system cannot do that, a hard
        // link, which never replaces a file either.
        int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            rc = ::link(from.constData(), to.constData());
            if (rc == 0)
                ::unlink(from.constData());
        }
        if (rc != 0 && errno != EEXIST)
            throw FileError::fromErrno(QStringLiteral("建立"), m_target);
        placed = rc == 0;
    } catch (...) {
        discard();
        throw;
    }
    if (!placed) {
        discard();
        return false;
    }
    finishCommit();
    return true;
}

void CheckedSaveFile::discard()
{
    // Removed while still locked, so no other copy's clean-up can race with it.
    if (!m_tempPath.isEmpty() && !m_committed)
        ::unlink(encoded(m_tempPath).constData());
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
    if (isOpen())
        QIODevice::close();
}

void saveChecked(const QString &path, const std::function<void(QIODevice *device)> &write)
{
    CheckedSaveFile file(path);
    file.create();
    write(&file); // a failed write is kept by the file and thrown by commit()
    file.commit();
}

void commitPdf(CheckedSaveFile &file, bool painterEnded)
{
    try {
        file.sync();
        if (!painterEnded || !file.tail(64).trimmed().endsWith("%%EOF"))
            throw FileError(QStringLiteral("写完 PDF 文件"), file.target(), 0,
                            QStringLiteral("PDF file incomplete"));
        file.commit();
    } catch (...) {
        file.discard();
        throw;
    }
}

} // namespace files
