#pragma once
// The database module's steps as Results (Result.h): connecting, and running the
// statements of one step. The module itself keeps its answers (EnsureConnected's bool with
// LastDatabaseError, TDatabaseError raised by the queries) for the code that uses them.

#include "ImageDataModule.h"
#include "Result.h"

#include <functional>

namespace pv {

// EnsureConnected as a Result: kResultNotConnected with the module's LastDatabaseError.
Result ConnectResult(TImageDataModule& module);

// Runs `step`, which works with the module's queries and may raise TDatabaseError, and
// gives its outcome: kResultDatabaseBusy for a lock held by another connection (take the
// step again later), kResultDatabaseError for every other database failure. Other
// exceptions are faults of the program and pass on.
Result DatabaseStep(const std::function<void()>& step);

} // namespace pv
