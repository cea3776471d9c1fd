#pragma once
// The intake as the first step of `PageVaneNG --batch` (order 10, left out by "--no-intake"):
// one run over the fax/scan-to folder as "Process Now" would make it (every file ready; a
// file is quiet once its write time is 2 s old). It decodes each file it takes itself, as the
// file's deletion depends on the outcome, and reports every page: `decoded`, `problem`,
// `blank`, `failed` (landed nowhere: the step fails, the file stays), and `kept` with the
// reason for a file left in the folder.
#include "BatchRunner.h"

namespace pv {

struct FaxIntakeOutcome;

// The report lines of one run's outcomes.
std::vector<BatchPageLine> IntakeReportLines(const std::vector<FaxIntakeOutcome>& outcomes);

void RegisterIntakeStep(BatchStepRegistry& registry);

} // namespace pv
