/*
 * Implements the decode step of a batch run. Run takes the batches queued in the context and, with
 * the option, adds the Scan Directory's batch file. It decodes each batch through the decoder of a
 * StationDecoding, and DecodeReportLines turns each page's outcome into report lines. A batch with
 * an error or with failed pages marks the whole step failed, keeping that batch's text. The
 * station's busy and stop-faxing flags stay raised for the whole loop.
 */
#include "DecodeBatchStep.h"

#include "SafeName.h"
#include "SetupInformation.h"
#include "StationDecoding.h"
#include "StationState.h"
#include "WorkFiles.h"

namespace pv {

namespace {

const QString kDecodeLast = QStringLiteral("--decode-last");

} // namespace

bool DecodeBatchStep::TakesOption(const QStringList& arguments, qsizetype index, int* consumed) const {
    // Matches the option only at `index`, case-insensitively; it takes no value after it, so
    // exactly one argument is consumed.
    if (arguments.value(index).compare(kDecodeLast, Qt::CaseInsensitive) != 0) return false;
    *consumed = 1;
    return true;
}

bool DecodeBatchStep::Enabled(const QStringList&, const StationState& state) const {
    return state.WorkAllowed();
}

std::vector<BatchPageLine> DecodeReportLines(const QString& source, const DecodeBatchResult& result) {
    std::vector<BatchPageLine> lines;
    const QString step = QStringLiteral("decode");
    for (const DecodedPage& page : result.pages) {
        switch (page.outcome) {
        case DecodedPage::Outcome::Decoded:
            lines.push_back(
                {step, source, page.page, QStringLiteral("decoded"), page.names.join(QLatin1Char(' '))});
            // A decoded page also carries a problem file when some of its further barcodes were
            // not written; it then gets both a decoded line and a problem line.
            if (!page.problemFile.isEmpty())
                lines.push_back({step, source, page.page, QStringLiteral("problem"),
                                 page.problemFile + QLatin1Char(' ') + page.text});
            break;
        case DecodedPage::Outcome::Problem:
            lines.push_back({step, source, page.page, QStringLiteral("problem"),
                             page.problemFile + QLatin1Char(' ') + page.text});
            break;
        case DecodedPage::Outcome::Blank:
            lines.push_back({step, source, page.page, QStringLiteral("blank"), page.text});
            break;
        case DecodedPage::Outcome::Failed:
            lines.push_back({step, source, page.page, QStringLiteral("failed"), page.text});
            break;
        }
    }
    return lines;
}

BatchStepResult DecodeBatchStep::Run(BatchContext& context) {
    BatchStepResult step;
    // The queue is copied, then cleared, so the context holds no batch once this step has taken
    // them.
    std::vector<BatchWork> work = context.toDecode;
    context.toDecode.clear();
    if (context.arguments.contains(kDecodeLast, Qt::CaseInsensitive)) {
        const QString folder = context.setup.scanDirectory;
        const QString found = FindFileNoCase(folder, kBatchFile);
        // The batch file's actual spelling in the folder is used when found, so a case-sensitive
        // file system still finds it; otherwise the standard name is tried. The true flag marks it
        // as a batch image.
        work.push_back({folder + (found.isEmpty() ? kBatchFile : found), true});
    }
    if (work.empty()) return step;

    const auto log = [&context](const QString& line) {
        if (context.log) context.log(line);
    };
    StationDecoding decoding(context.setup, context.module, log);
    DecodeImages& decoder = decoding.Decoder();

    context.state.STOPFAXING = true;
    context.state.StationBusy = true;
    for (const BatchWork& batch : work) {
        const DecodeBatchResult result = decoder.Decode(DecodeSource{batch.file, batch.batchImage});
        const std::vector<BatchPageLine> lines = DecodeReportLines(batch.file, result);
        step.pages.insert(step.pages.end(), lines.begin(), lines.end());
        if (!result.messageCaption.isEmpty())
            log(result.messageCaption + QStringLiteral(": ") + result.message);
        // The summary is CRLF-separated; each non-empty line is logged on its own.
        for (const QString& line : result.summary.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            log(line);
        // A batch's error takes precedence over its failed pages. A later failing batch overwrites
        // an earlier one's error text, but ok never goes back to true.
        if (!result.error.isEmpty()) {
            step.ok = false;
            step.error = result.error;
        } else if (result.Failed()) {
            step.ok = false;
            step.error =
                QStringLiteral("pages of %1 landed in neither the Decoded nor the Problems Directory; "
                               "they stay recorded for the next run")
                    .arg(batch.file);
        }
    }
    context.state.STOPFAXING = false;
    context.state.StationBusy = false;
    return step;
}

void RegisterDecodeStep(BatchStepRegistry& registry) {
    registry.Register(std::make_unique<DecodeBatchStep>());
}

} // namespace pv
