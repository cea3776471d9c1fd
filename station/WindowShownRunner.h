#pragma once
// The database work of showing the main window, off the window thread: the rights of the
// account running the station and the alias profile table for the "A&liasing" menu. A worker
// thread with its own database module does it; the result comes back by the signal Done, on
// the window's thread.
#include "DatabaseWorker.h"
#include "SetupInformation.h"
#include "StationRights.h"

#include <QMetaType>
#include <QObject>

#include <memory>

namespace pv {

struct WindowShownResult {
    StationRights rights;
    // The alias profile table (header line, then one line per profile); empty when aliasing
    // is off or the table cannot be read.
    QStringList aliasTable;
};

class WindowShownRunner : public QObject {
    Q_OBJECT
public:
    explicit WindowShownRunner(ModuleFolders folders, QObject* parent = nullptr);
    // Waits for the work under way.
    ~WindowShownRunner() override;

    // Settles the rights of `identity` (its groups read by `lookup` when it has none; `lookup`
    // runs on the worker thread) and reads the alias profiles when `setup` switches aliasing on.
    void Request(TUserCredentials identity, DomainLookup lookup,
                 std::shared_ptr<const setupinformation> setup);
    // Blocks until the work asked for so far is done (tests).
    void Wait();

signals:
    void Done(const pv::WindowShownResult& result);
    // A line for the event log (the module's own failure texts).
    void LogLine(const QString& line);

private:
    std::unique_ptr<DatabaseWorker> worker_;
};

} // namespace pv

Q_DECLARE_METATYPE(pv::WindowShownResult)
