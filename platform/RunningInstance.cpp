/*
 * Keeps one running copy per key and user, and lets a later start bring that copy forward. Claim
 * must come first: it takes a lock file and only then listens on a per-process socket in the same
 * folder. Each connection sends newline-ended requests, and Answer returns the title or, on an
 * activation request, runs the raise handler. ActivateRunningInstance, in the other process, asks
 * every socket for its title through Ask, chooses one and sends the activation request.
 */
#include "RunningInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace pv {

namespace {

// The conversation: one request line, one answer line.
constexpr char kAskTitle[] = "TITLE";
// Requests are compared with these texts after trimming; any other text is answered with "ERROR".
constexpr char kActivate[] = "ACTIVATE";
constexpr char kRaised[] = "OK";
constexpr char kNoWindow[] = "NOWINDOW";
// Bounds both an unfinished request held by the server and an answer read by Ask.
constexpr qsizetype kMaxLine = 1024;
// Each accepted connection is aborted this long after it opens, whatever it has sent.
constexpr int kIdleMs = 5000;

QString SocketPrefix() {
    return QStringLiteral("instance-");
}

QString FolderOrDefault(const QString& folder) {
    return folder.isEmpty() ? InstanceFolder() : folder;
}

// Sends one line and reads the answer line; nullopt on any failure.
std::optional<QByteArray> Ask(const QString& socketPath, const QByteArray& request, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return std::nullopt;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (answer.size() > kMaxLine || !socket.waitForReadyRead(timeoutMs)) return std::nullopt;
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    return answer.left(answer.indexOf('\n'));
}

} // namespace

QString InstanceFolder() {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime directory, the temporary folder is used instead.
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    return QDir(runtime).filePath(QStringLiteral("PageVane"));
}

RunningInstance::RunningInstance(const QString& key, const QString& folder, QObject* parent)
    : QObject(parent), key_(key), folder_(FolderOrDefault(folder)) {
    // Only the same user may connect to the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &RunningInstance::OnNewConnection);
}

RunningInstance::~RunningInstance() {
    // Stops answering before the lock is released.
    server_.close();
    if (lock_) lock_->unlock();
}

QString RunningInstance::SocketPath() const {
    return server_.isListening() ? server_.fullServerName() : QString();
}

bool RunningInstance::Claim(const QString& windowTitle) {
    // The title is updated even when the claim is already held or then fails.
    title_ = windowTitle;
    if (IsClaimed()) return true;
    if (!QDir().mkpath(folder_)) return false;
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    auto lock = std::make_unique<QLockFile>(QDir(folder_).filePath(key_ + QStringLiteral(".lock")));
    lock->setStaleLockTime(0); // only a lock whose process has gone is stale
    // Does not wait: a live holder makes this fail at once.
    if (!lock->tryLock(0)) return false;

    // One socket per process and object: "instance-<pid>-<n>.sock".
    static std::atomic<int> serial{0};
    const QString socketPath = QDir(folder_).filePath(QStringLiteral("%1%2-%3.sock")
                                                          .arg(SocketPrefix())
                                                          .arg(QCoreApplication::applicationPid())
                                                          .arg(++serial));
    QLocalServer::removeServer(socketPath); // a socket left by a dead process of the same number
    if (!server_.listen(socketPath)) return false;
    // Stored only once listening succeeded; on any earlier return the local lock is destroyed and
    // released, and IsClaimed stays false.
    lock_ = std::move(lock);
    return true;
}

void RunningInstance::OnNewConnection() {
    // Drains every pending connection, since one signal can stand for several.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The timer's context is the socket, so it does not fire after the socket has been
        // deleted.
        QTimer::singleShot(kIdleMs, socket, [socket] { socket->abort(); });
        // Each connection keeps its own buffer alive for as long as its handler lives.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            qsizetype end;
            // Several requests arriving in one read are each answered, in order.
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QByteArray request = buffer->left(end).trimmed();
                buffer->remove(0, end + 1);
                socket->write(Answer(request) + '\n');
            }
            // An unfinished line longer than kMaxLine ends the connection.
            if (buffer->size() > kMaxLine) socket->abort();
        });
    }
}

QByteArray RunningInstance::Answer(const QByteArray& request) {
    // Newlines in the title become spaces, so the answer stays one line.
    if (request == kAskTitle) return title_.toUtf8().replace('\n', ' ');
    if (request == kActivate) {
        // The signal is emitted even when no raise handler is set.
        emit ActivationRequested();
        return raise_ && raise_() ? QByteArray(kRaised) : QByteArray(kNoWindow);
    }
    return QByteArrayLiteral("ERROR");
}

bool ActivateRunningInstance(const QString& windowTitle, const QString& folder, int timeoutMs) {
    if (windowTitle.isEmpty()) return false;
    const QDir dir(FolderOrDefault(folder));
    struct Running {
        QString socket;
        QString title;
    };
    std::vector<Running> running;
    const QStringList sockets =
        dir.entryList({SocketPrefix() + QStringLiteral("*.sock")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : sockets) {
        const QString path = dir.filePath(name);
        // A socket that does not answer, such as one left by a dead process, is skipped.
        if (const std::optional<QByteArray> title = Ask(path, kAskTitle, timeoutMs))
            running.push_back({path, QString::fromUtf8(*title)});
    }

    const Running* chosen = nullptr;
    // An exact, case-sensitive match wins over any prefix match: running "PageVane - Scan" and
    // "PageVane", a request for "PageVane" picks the second.
    for (const Running& r : running)
        if (r.title == windowTitle) {
            chosen = &r;
            break;
        }
    if (!chosen)
        for (const Running& r : running)
            if (r.title.startsWith(windowTitle, Qt::CaseInsensitive)) {
                chosen = &r;
                break;
            }
    if (!chosen) return false;
    const std::optional<QByteArray> answer = Ask(chosen->socket, kActivate, timeoutMs);
    // True only when the chosen copy answered "OK".
    return answer && *answer == kRaised;
}

} // namespace pv
