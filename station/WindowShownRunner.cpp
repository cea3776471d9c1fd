/*
 * Runs the database work of showing the window on a DatabaseWorker. Each Request posts one job.
 * The job settles the station rights and, when aliasing is on, loads the alias profiles into the
 * process-wide AliasProfileTable and copies its lines into the result. It then emits Done. Text
 * lines from the worker are passed on as LogLine.
 */
#include "WindowShownRunner.h"

#include "AliasProfileTable.h"

#include <exception>

namespace pv {

WindowShownRunner::WindowShownRunner(ModuleFolders folders, QObject* parent)
    : QObject(parent), worker_(std::make_unique<DatabaseWorker>(
                           std::move(folders), [this](const QString& line) { emit LogLine(line); })) {
    // Registering the type lets Done carry a WindowShownResult through a queued connection to
    // another thread.
    qRegisterMetaType<WindowShownResult>();
}

WindowShownRunner::~WindowShownRunner() {
    // The worker goes first, while the object's signals still exist, because its jobs capture
    // `this` and emit through it.
    worker_.reset();
}

void WindowShownRunner::Request(TUserCredentials identity, DomainLookup lookup,
                                std::shared_ptr<const setupinformation> setup) {
    worker_->Post([this, identity = std::move(identity), lookup = std::move(lookup),
                   setup = std::move(setup)](TImageDataModule& module) {
        WindowShownResult result;
        result.rights = ResolveStationRights(identity, lookup, &module);
        // A failure reading the profiles only adds a line to the rights' log; aliasTable stays
        // empty and Done is still emitted.
        if (setup && (setup->aliasEntities || setup->aliasAllowed)) {
            try {
                if (module.EnsureConnected() && module.LoadAliasProfiles(*setup))
                    result.aliasTable = AliasProfileTable::Instance().Lines();
            } catch (const std::exception& e) {
                result.rights.log << QStringLiteral("The alias profiles cannot be read: ") +
                                         QString::fromLocal8Bit(e.what());
            }
        }
        emit Done(result);
    });
}

void WindowShownRunner::Wait() {
    worker_->Wait();
}

} // namespace pv
