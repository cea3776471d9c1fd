#pragma once
// The storage cycle as a step of `PageVaneNG --batch` (order 40, left out by "--no-store"):
// one cycle, when the station runs storage itself (a valid setup, no storage service
// installed). One report line per decoded file it took up: "stored" with the stored image
// name, or "kept" with the reason it stays in place.
#include "BatchRunner.h"

namespace pv {

class StorageBatchStep : public BatchStep {
public:
    int Order() const override { return 40; }
    QString Name() const override { return QStringLiteral("store"); }
    // No options of its own: the runner's "--no-store" leaves it out.
    QString Usage() const override { return {}; }
    bool TakesOption(const QStringList&, qsizetype, int* consumed) const override {
        *consumed = 0;
        return false;
    }
    QString SkipOption() const override { return QStringLiteral("--no-store"); }
    bool Enabled(const QStringList& arguments, const StationState& state) const override;
    BatchStepResult Run(BatchContext& context) override;
};

// Registers the steps this program carries.
void RegisterStationBatchSteps(BatchStepRegistry& registry);

} // namespace pv
