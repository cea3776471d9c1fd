#pragma once
// The store thread's work: the database module and the storage cycle, both made on the
// store thread, the cycle's messages and the module's going to the service log.
#include "DebugSwitch.h"
#include "ImageDataModule.h"
#include "ServiceLog.h"
#include "StorageCycle.h"
#include "StoreThread.h"

#include <memory>

namespace pv {

class StorageWork : public StoreWork {
public:
    // `configurationDirectory` holds "pagevane.udl", the lock of the cycle and the debug
    // switch; `stopRequest` is the store thread's.
    StorageWork(const QString& configurationDirectory, std::shared_ptr<const setupinformation> setup,
                std::atomic<bool>* stopRequest, ServiceLog& log);

    void DoStorage() override { cycle_->DoStorage(); }
    bool DatabaseFailed() const override { return cycle_->DatabaseFailed(); }
    bool MoreToWrite() const override { return cycle_->MoreToWrite(); }
    void CloseConnection() override { module_->CloseConnection(); }
    StorageCycle& Cycle() { return *cycle_; }

private:
    ServiceLog& log_;
    DebugSwitch debug_;
    std::unique_ptr<TImageDataModule> module_;
    std::unique_ptr<StorageCycle> cycle_;
};

} // namespace pv
