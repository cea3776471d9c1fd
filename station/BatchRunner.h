#pragma once
// `PageVaneNG --batch`: the station's main job without a window. The steps (intake,
// scan, decoding, storage) are BatchSteps registered by the code that carries them, in
// their order; the runner takes each that is registered and enabled, then refreshes the
// status once and writes the report:
//
//   step<TAB>source file<TAB>page<TAB>outcome<TAB>detail      one line per page
//   caption<TAB>value                                          one line per counter
//   Media Service<TAB>state
//
// Exit codes: 0 every step ran (problem pages are outcomes), 1 a step failed, 2 the
// station could not start.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTextStream;

namespace pv {

struct StationState;
struct setupinformation;
class TImageDataModule;

inline constexpr int kBatchExitOk = 0;
inline constexpr int kBatchExitStepFailed = 1;
inline constexpr int kBatchExitNoStart = 2;

// One page's outcome in the report.
struct BatchPageLine {
    QString step;
    QString source;
    int page = 1;    // from 1
    QString outcome; // "scanned", "decoded", "problem", "blank", "stored", "kept", "failed"
    QString detail;  // image name, problem text or error
};

// A file an earlier step brought for decoding: a scan batch or an image the intake took.
struct BatchWork {
    QString file;
    bool batchImage = true; // the scan batch of the Scan Directory
};

// What a step works with.
struct BatchContext {
    const setupinformation& setup;
    StationState& state;
    TImageDataModule& module;
    std::function<void(const QString&)> log;
    QStringList arguments;             // the command line, for a step's own options
    std::vector<BatchWork> toDecode{}; // filled by the scan and intake steps, taken by decoding
};

struct BatchStepResult {
    bool ok = true;
    QString error; // with !ok: why the step failed (its unfinished work stays)
    std::vector<BatchPageLine> pages;
};

class BatchStep {
public:
    virtual ~BatchStep() = default;
    // Where the step runs among the others: intake 10, scan 20, decoding 30, storage 40.
    virtual int Order() const = 0;
    virtual QString Name() const = 0;
    // The options the step adds, as shown in the usage ("--scan [--device NAME]").
    virtual QString Usage() const = 0;
    // True when `option` (with its value at `arguments[index + 1]` if it takes one) is
    // the step's; `consumed` tells how many arguments it took.
    virtual bool TakesOption(const QStringList& arguments, qsizetype index, int* consumed) const = 0;
    // The runner's option that leaves the step out ("--no-intake" for the intake,
    // "--no-store" for the storage cycle); empty when none does.
    virtual QString SkipOption() const { return {}; }
    // Whether the step runs with these arguments and this state.
    virtual bool Enabled(const QStringList& arguments, const StationState& state) const = 0;
    virtual BatchStepResult Run(BatchContext& context) = 0;
};

// The steps known to this program, in their order.
class BatchStepRegistry {
public:
    static BatchStepRegistry& Instance();
    void Register(std::unique_ptr<BatchStep> step);
    const std::vector<std::unique_ptr<BatchStep>>& Steps() const { return steps_; }
    void Clear() { steps_.clear(); }

private:
    std::vector<std::unique_ptr<BatchStep>> steps_;
};

// The usage text: the runner's options and every registered step's.
QString BatchUsage(const BatchStepRegistry& registry);

// Checks the command line (the arguments after the program name): every argument must be
// one of the runner's or a registered step's. An empty text when valid, else the reason.
QString CheckBatchArguments(const QStringList& arguments, const BatchStepRegistry& registry);

// One tab-separated report line of a page; tabs and line breaks inside a field become blanks.
QString BatchReportLine(const BatchPageLine& line);

// Runs the enabled steps in order. A failing step is reported and ends the run (its work
// stays for the next run); the exit code is kBatchExitOk or kBatchExitStepFailed.
int RunBatchSteps(const BatchStepRegistry& registry, BatchContext& context, QTextStream& out);

} // namespace pv
