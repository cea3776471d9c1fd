/*
 * Registers the intake as a batch step and turns its outcomes into report lines. Run builds a
 * FaxIntake for a single run and raises ProcessNow around one Run, so every listed file counts as
 * ready. It fails the step when any decoded file's result failed. IntakeReportLines relabels the
 * decode report lines with this step's name and adds "failed" and "kept" lines.
 */
#include "IntakeBatchStep.h"

#include "DecodeBatchStep.h"
#include "FaxIntake.h"
#include "ImagingLibrary.h"
#include "ScanWorkFiles.h"
#include "StationDecoding.h"
#include "StationState.h"
#include "StationTimers.h"

#include <memory>

namespace pv {

namespace {

const QString kIntakeStep = QStringLiteral("intake");

class IntakeBatchStep final : public BatchStep {
public:
    int Order() const override { return 10; }
    QString Name() const override { return kIntakeStep; }
    QString Usage() const override { return {}; }
    // The step takes no command-line options, so nothing is consumed.
    bool TakesOption(const QStringList&, qsizetype, int* consumed) const override {
        *consumed = 0;
        return false;
    }
    QString SkipOption() const override { return QStringLiteral("--no-intake"); }
    bool Enabled(const QStringList&, const StationState& state) const override { return state.WorkAllowed(); }
    BatchStepResult Run(BatchContext& context) override;
};

BatchStepResult IntakeBatchStep::Run(BatchContext& context) {
    BatchStepResult step;
    const auto log = [&context](const QString& line) {
        if (context.log) context.log(line);
    };
    ImagingLibrary& imaging = ImagingLibrary::Instance();
    // The library is loaded before FaxIntake uses it for page conversion.
    imaging.EnsureImagingLibrary();
    // Decoding is set up only when a file is taken.
    std::unique_ptr<StationDecoding> decoding;
    // StationDecoding is built on the first call only. The hold lives until the decode returns.
    const auto decode = [&](const QString& batchFile) {
        if (!decoding) decoding = std::make_unique<StationDecoding>(context.setup, context.module, log);
        const BatchDecodeHold hold(batchFile);
        return decoding->Decoder().Decode(DecodeSource{batchFile, true});
    };
    // Fields in order: decode, clock left empty (local clock), Timer1's interval in seconds, and
    // singleRun true, so a file is quiet once its write time is 2 s old. The snapshot maker is
    // defaulted.
    FaxIntake intake(FaxIntakeEnvironment{
        context.setup, context.state, imaging, log, decode, {}, kTimer1IntervalMs / 1000, true});
    // Every file counts as ready only while this flag is up, and it is lowered again after the
    // run.
    context.state.ProcessNow = true;
    const std::vector<FaxIntakeOutcome> outcomes = intake.Run();
    context.state.ProcessNow = false;
    step.pages = IntakeReportLines(outcomes);
    // Any failed decode clears ok, but error keeps only the last such file's message.
    for (const FaxIntakeOutcome& outcome : outcomes)
        if (outcome.decoded && outcome.result.Failed()) {
            step.ok = false;
            step.error =
                QStringLiteral("pages of %1 landed in neither the Decoded nor the Problems Directory; "
                               "the file stays for the next run")
                    .arg(outcome.file);
        }
    return step;
}

} // namespace

std::vector<BatchPageLine> IntakeReportLines(const std::vector<FaxIntakeOutcome>& outcomes) {
    std::vector<BatchPageLine> lines;
    for (const FaxIntakeOutcome& outcome : outcomes) {
        if (outcome.decoded) {
            // Each line is copied by value so its step can be replaced with "intake".
            for (BatchPageLine line : DecodeReportLines(outcome.file, outcome.result)) {
                line.step = kIntakeStep;
                lines.push_back(std::move(line));
            }
            // A decoded outcome with an error adds one "failed" line on page 1.
            if (!outcome.result.error.isEmpty())
                lines.push_back(
                    {kIntakeStep, outcome.file, 1, QStringLiteral("failed"), outcome.result.error});
        }
        // A "kept" line is written only for a file still in the folder and only when a reason is
        // given.
        if (!outcome.deleted && !outcome.keptReason.isEmpty())
            lines.push_back({kIntakeStep, outcome.file, 1, QStringLiteral("kept"), outcome.keptReason});
    }
    return lines;
}

void RegisterIntakeStep(BatchStepRegistry& registry) {
    registry.Register(std::make_unique<IntakeBatchStep>());
}

} // namespace pv
