#pragma once
// Decoding as a step of `PageVaneNG --batch`: it takes the batches the scan and intake steps
// bring and, with "--decode-last", the batch already in the Scan Directory (as the counter
// click does), and reports every page: `decoded` (the image name, further names after it),
// `problem` (problem file and text), `blank`, or `failed` (landed nowhere: the step fails).
#include "BatchRunner.h"
#include "DecodeImages.h"

namespace pv {

class DecodeBatchStep : public BatchStep {
public:
    int Order() const override { return 30; }
    QString Name() const override { return QStringLiteral("decode"); }
    QString Usage() const override { return QStringLiteral("--decode-last"); }
    bool TakesOption(const QStringList& arguments, qsizetype index, int* consumed) const override;
    bool Enabled(const QStringList& arguments, const StationState& state) const override;
    BatchStepResult Run(BatchContext& context) override;
};

// The report lines of one decoded batch.
std::vector<BatchPageLine> DecodeReportLines(const QString& source, const DecodeBatchResult& result);

// Adds the decoding step to the registry.
void RegisterDecodeStep(BatchStepRegistry& registry);

} // namespace pv
