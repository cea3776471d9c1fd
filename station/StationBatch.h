#pragma once
// The whole of `PageVaneNG --batch` after the application object exists: the start-up
// checks, the setup, the registered steps, one status refresh and the report.
#include <QStringList>

class QTextStream;

namespace pv {

class BatchStepRegistry;

// `arguments` without the program name. Writes the report to `out` and the log and
// refusals to `err`; gives the exit code.
int RunStationBatch(const QStringList& arguments, const BatchStepRegistry& registry, QTextStream& out,
                    QTextStream& err);

} // namespace pv
