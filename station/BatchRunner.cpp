/*
 * Keeps the process-wide list of batch steps sorted by Order and checks the command line against
 * the runner's own options and those the steps claim. It runs the steps in that order and writes
 * each step's page lines as tab-separated report lines. A step is passed over when its skip option
 * is on the command line or it is not Enabled. The first failing step is logged and ends the run.
 */
#include "BatchRunner.h"

#include "StationState.h"

#include <QTextStream>

#include <algorithm>

namespace pv {

namespace {

// A tab or line break would split a report field or line, so each becomes a blank.
QString Field(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return text;
}

bool IsRunnerOption(const QString& a) {
    static const QStringList options = {QStringLiteral("--batch"), QStringLiteral("--debug"),
                                        QStringLiteral("/debug"), QStringLiteral("--no-store"),
                                        QStringLiteral("--no-intake")};
    // The runner's own options, matched without regard to case. --no-intake and --no-store are
    // also the skip options that RunBatchSteps looks for.
    return options.contains(a, Qt::CaseInsensitive);
}

} // namespace

BatchStepRegistry& BatchStepRegistry::Instance() {
    static BatchStepRegistry registry;
    return registry;
}

void BatchStepRegistry::Register(std::unique_ptr<BatchStep> step) {
    steps_.push_back(std::move(step));
    // stable_sort keeps steps with the same Order in the order they were registered; the list is
    // re-sorted on each registration.
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const auto& a, const auto& b) { return a->Order() < b->Order(); });
}

QString BatchUsage(const BatchStepRegistry& registry) {
    QString usage = QStringLiteral("Usage: PageVaneNG --batch [--debug] [--no-intake] [--no-store]");
    for (const auto& step : registry.Steps())
        if (!step->Usage().isEmpty()) usage += QStringLiteral(" [") + step->Usage() + QLatin1Char(']');
    return usage;
}

QString CheckBatchArguments(const QStringList& arguments, const BatchStepRegistry& registry) {
    // i advances by what each option took, so an option's value is stepped over and never checked
    // as an option itself.
    for (qsizetype i = 0; i < arguments.size();) {
        if (IsRunnerOption(arguments[i])) {
            ++i;
            continue;
        }
        int consumed = 0;
        for (const auto& step : registry.Steps())
            if (step->TakesOption(arguments, i, &consumed) && consumed > 0) break;
        // When no step claimed the argument, the first unknown argument is the reason returned.
        if (consumed <= 0) return QStringLiteral("Unknown option: ") + arguments[i];
        i += consumed;
    }
    return {};
}

QString BatchReportLine(const BatchPageLine& line) {
    return QStringList{Field(line.step), Field(line.source), QString::number(line.page), Field(line.outcome),
                       Field(line.detail)}
        .join(QLatin1Char('\t'));
}

int RunBatchSteps(const BatchStepRegistry& registry, BatchContext& context, QTextStream& out) {
    for (const auto& step : registry.Steps()) {
        const QString skip = step->SkipOption();
        // Skip options match without regard to case, anywhere on the command line.
        if (!skip.isEmpty() && context.arguments.contains(skip, Qt::CaseInsensitive)) continue;
        if (!step->Enabled(context.arguments, context.state)) continue;
        const BatchStepResult result = step->Run(context);
        for (const BatchPageLine& page : result.pages)
            out << BatchReportLine(page) << '\n';
        // Flushed after each step, so the report holds every line up to the step that failed.
        out.flush();
        if (!result.ok) {
            if (context.log) context.log(step->Name() + QStringLiteral(" failed: ") + result.error);
            // The steps after a failing one do not run.
            return kBatchExitStepFailed;
        }
    }
    return kBatchExitOk;
}

} // namespace pv
