/*
 * Turns the module's connection outcome and a step's TDatabaseError into Result values, keeping
 * transient lock failures apart from other database errors.
 */
#include "ModuleResult.h"

namespace pv {

Result ConnectResult(TImageDataModule& module) {
    if (module.EnsureConnected()) return Result::Ok();
    return Result::Failure(kResultNotConnected, module.LastDatabaseError());
}

Result DatabaseStep(const std::function<void()>& step) {
    try {
        step();
        return Result::Ok();
    } catch (const TDatabaseError& e) {
        return Result::Failure(e.IsTransient() ? kResultDatabaseBusy : kResultDatabaseError, e.Text());
    }
}

} // namespace pv
