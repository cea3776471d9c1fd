// The batch runner: the order of the registered steps, the report lines, the options each
// step adds, and the exit code when a step fails.
#include "BatchRunner.h"
#include "ImageDataModule.h"
#include "SetupInformation.h"
#include "StationState.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A step whose order, option and success are fixed when it is built. Each run appends its name to
// a trail that the test owns, so the test can read back which steps ran and in what order. The
// trail must outlive the step.
class FakeStep : public pv::BatchStep {
public:
    FakeStep(int order, QString name, QString option, bool ok, std::vector<QString>* trail)
        : order_(order), name_(std::move(name)), option_(std::move(option)), ok_(ok), trail_(trail) {}
    int Order() const override { return order_; }
    QString SkipOption() const override { return skip; }
    // Stays empty unless a test assigns it after construction. The no-store/no-intake test uses it
    // to name an argument that keeps the step out even though its own option is present.
    QString skip;
    QString Name() const override { return name_; }
    QString Usage() const override { return option_; }
    // Takes exactly one argument when the one at i equals this step's option, and none otherwise,
    // so the argument check accepts that option only once this step is registered.
    bool TakesOption(const QStringList& a, qsizetype i, int* consumed) const override {
        *consumed = a[i] == option_ ? 1 : 0;
        return *consumed > 0;
    }
    // Enabled when its option appears anywhere in the arguments, whatever the station state, so
    // "--batch" alone enables none of these steps unless a step's option is "--batch".
    bool Enabled(const QStringList& a, const pv::StationState&) const override { return a.contains(option_); }
    pv::BatchStepResult Run(pv::BatchContext&) override {
        trail_->push_back(name_);
        pv::BatchStepResult r;
        r.ok = ok_;
        // Set on every result, whether ok or not. The failing-step test expects it in the log line
        // "scan failed: device gone".
        r.error = QStringLiteral("device gone");
        // The file field holds a tab and the problem text holds a line break. The first test
        // expects both to appear as spaces in the tab-separated report line.
        r.pages.push_back(
            {name_, QStringLiteral("a\tb.tif"), 1, QStringLiteral("problem"), QStringLiteral("no\nbarcode")});
        return r;
    }

private:
    int order_;
    QString name_, option_;
    bool ok_;
    std::vector<QString>* trail_;
};

// Keeps the registry, trail, log and report text across calls to Go, so a test can register steps
// first and run the same registry more than once.
struct BatchRun {
    pv::BatchStepRegistry registry;
    std::vector<QString> trail;
    std::vector<QString> logged;
    QString out;
    int Go(const QStringList& args) {
        pv::setupinformation setup;
        pv::StationState state;
        pv::TImageDataModule module(pv::ModuleFolders{[] { return QStringLiteral("/nonexistent/"); }, {}});
        pv::BatchContext ctx{setup, state, module, [this](const QString& l) { logged.push_back(l); }, args};
        QTextStream stream(&out);
        return pv::RunBatchSteps(registry, ctx, stream);
    }
};

// Steps are registered as 30, 10, 20 and named in the arguments in yet another order. The run
// follows Order ascending: intake, scan, decode.
TEST(BatchRunner, StepsRunInTheirOrderAndReportTheirPages) {
    BatchRun run;
    run.registry.Register(std::make_unique<FakeStep>(30, "decode", "--decode", true, &run.trail));
    run.registry.Register(std::make_unique<FakeStep>(10, "intake", "--intake", true, &run.trail));
    run.registry.Register(std::make_unique<FakeStep>(20, "scan", "--scan", true, &run.trail));
    EXPECT_EQ(run.Go({"--batch", "--scan", "--decode", "--intake"}), pv::kBatchExitOk);
    EXPECT_EQ(run.trail, (std::vector<QString>{"intake", "scan", "decode"}));
    EXPECT_EQ(run.out.split('\n').first(), "intake\ta b.tif\t1\tproblem\tno barcode");
}

TEST(BatchRunner, ADisabledStepDoesNotRun) {
    BatchRun run;
    run.registry.Register(std::make_unique<FakeStep>(20, "scan", "--scan", true, &run.trail));
    EXPECT_EQ(run.Go({"--batch"}), pv::kBatchExitOk);
    EXPECT_TRUE(run.trail.empty());
    EXPECT_TRUE(run.out.isEmpty());
}

TEST(BatchRunner, NoStoreAndNoIntakeLeaveTheirStepsOut) {
    BatchRun run;
    auto intake = std::make_unique<FakeStep>(10, "intake", "--batch", true, &run.trail);
    intake->skip = "--no-intake";
    auto store = std::make_unique<FakeStep>(40, "storage", "--batch", true, &run.trail);
    store->skip = "--no-store";
    run.registry.Register(std::move(intake));
    run.registry.Register(std::move(store));
    // Both steps answer to "--batch". A first run with "--no-store" drops storage; a second run of
    // the same registry with "--no-intake" drops intake.
    EXPECT_EQ(run.Go({"--batch", "--no-store"}), pv::kBatchExitOk);
    EXPECT_EQ(run.trail, (std::vector<QString>{"intake"}));
    run.trail.clear();
    EXPECT_EQ(run.Go({"--batch", "--no-intake"}), pv::kBatchExitOk);
    EXPECT_EQ(run.trail, (std::vector<QString>{"storage"}));
}

TEST(BatchRunner, AFailingStepEndsTheRunWithExitOne) {
    BatchRun run;
    run.registry.Register(std::make_unique<FakeStep>(20, "scan", "--scan", false, &run.trail));
    run.registry.Register(std::make_unique<FakeStep>(30, "decode", "--decode", true, &run.trail));
    // Scan (order 20) fails, so decode (30) never runs even though it is enabled.
    EXPECT_EQ(run.Go({"--scan", "--decode"}), pv::kBatchExitStepFailed);
    EXPECT_EQ(run.trail, (std::vector<QString>{"scan"}));
    ASSERT_EQ(run.logged.size(), 1u);
    EXPECT_EQ(run.logged[0], "scan failed: device gone");
}

// An empty string from CheckBatchArguments means valid. The runner's own options pass on an empty
// registry, while a step's option is accepted, and shown in the usage, only after that step is
// registered.
TEST(BatchRunner, ArgumentsAreTheRunnersOrARegisteredStepsOptions) {
    pv::BatchStepRegistry registry;
    std::vector<QString> trail;
    struct Case {
        QStringList args;
        bool valid;
    };
    const std::vector<Case> without = {
        {{"--batch"}, true},
        {{"--batch", "--no-store", "--no-intake", "--debug"}, true},
        {{"--batch", "--scan"}, false}, // not built: not offered
        {{"--batch", "--bogus"}, false},
    };
    for (const Case& c : without)
        EXPECT_EQ(pv::CheckBatchArguments(c.args, registry).isEmpty(), c.valid)
            << c.args.join(' ').toStdString();
    EXPECT_FALSE(pv::BatchUsage(registry).contains("--scan"));
    registry.Register(std::make_unique<FakeStep>(20, "scan", "--scan", true, &trail));
    EXPECT_TRUE(pv::CheckBatchArguments({"--batch", "--scan"}, registry).isEmpty());
    EXPECT_TRUE(pv::BatchUsage(registry).contains("[--scan]"));
}

} // namespace
