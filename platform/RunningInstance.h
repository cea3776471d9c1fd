#pragma once
// One running copy per program and user, and bringing that copy to the front when
// the program is started again.
//
// The running program holds a lock file in the user's runtime directory and answers
// on a local socket beside it. A second start calls ActivateRunningInstance with the
// running program's window title: it asks the running copies for their titles, picks
// the one whose title equals the text (else the first whose title begins with it,
// without regard to case) and asks it to come forward; the running program raises
// its main window through the handler it gave.
//
//     pv::RunningInstance instance("PageVaneNG");
//     if (!instance.Claim(window.windowTitle())) {
//         pv::ActivateRunningInstance(window.windowTitle());
//         return 0;
//     }
//     instance.SetRaiseHandler([&window] {
//         window.showNormal(); window.raise(); window.activateWindow(); return true; });

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pv {

// The folder of the lock files and sockets: "PageVane" in the user's runtime
// directory ($XDG_RUNTIME_DIR, which only the user can enter).
QString InstanceFolder();

class RunningInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock ("PageVaneNG" for the station). `folder` empty means
    // InstanceFolder(); tests give their own.
    explicit RunningInstance(const QString& key, const QString& folder = {}, QObject* parent = nullptr);
    ~RunningInstance() override;

    // Takes the lock and starts answering under `windowTitle`. False when another
    // process holds the lock (or the folder cannot be used); a lock left by a program
    // that died is taken over.
    bool Claim(const QString& windowTitle);
    bool IsClaimed() const { return lock_ && lock_->isLocked(); }

    // The title a second start looks for; follows the main window's caption.
    void SetWindowTitle(const QString& windowTitle) { title_ = windowTitle; }
    QString WindowTitle() const { return title_; }

    // Raises the program's main window; returns false when there is none (yet).
    void SetRaiseHandler(std::function<bool()> raise) { raise_ = std::move(raise); }

    // The socket this instance answers on (empty before Claim).
    QString SocketPath() const;

signals:
    // Another start asked this instance to come forward.
    void ActivationRequested();

private:
    void OnNewConnection();
    QByteArray Answer(const QByteArray& request);

    QString key_;
    QString folder_;
    QString title_;
    std::function<bool()> raise_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// Asks the running instance whose window title is `windowTitle` (exactly, else the
// first whose title begins with it, without regard to case) to raise its window.
// True when one was found and raised its window; false otherwise and on any error.
// A copy that does not answer within `timeoutMs` is passed over; the calling thread
// waits, so a program does not call this from the thread that answers for it.
// `folder` empty means InstanceFolder().
bool ActivateRunningInstance(const QString& windowTitle, const QString& folder = {}, int timeoutMs = 2000);

} // namespace pv
