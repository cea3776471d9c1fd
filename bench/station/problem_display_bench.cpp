// Showing the next problem in the station's page view (load the page, scale it to the view's
// height, turn it) on 300-dpi A4 Group 4 pages, beside the imaging library's scaled PNG
// conversion of the same page alone. Goal: the view is no slower than that conversion.
#include "ImagingLibrary.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "PageView.h"

#include <QApplication>
#include <QBuffer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPages = 8;
constexpr int kViewHeight = 1000;

struct Problems {
    QTemporaryDir root;
    std::vector<QString> files;
    int pageHeight = 0;

    Problems() {
        using pv::corpus::Variant;
        const auto recipes = pv::corpus::PlanCorpus(2026, {300}, {Variant::Clean}, kPages);
        for (const auto& recipe : recipes) {
            const pv::PageBuffer page = pv::corpus::MakePage(recipe).page;
            pageHeight = page.height();
            const QString file = root.path() + QStringLiteral("/problem%1.tif").arg(files.size());
            std::string error;
            if (!pv::WriteTiffG4(file.toStdString(), {&page}, &error)) qFatal("page: %s", error.c_str());
            files.push_back(file);
        }
        pv::ImagingLibrary& imaging = pv::ImagingLibrary::Instance();
        imaging.SetLibraryFolder(QCoreApplication::applicationDirPath());
        imaging.EnsureImagingLibrary();
        if (!imaging.IsLoaded()) qFatal("libpvScanLib.so is not beside the benchmark");
    }
};

Problems& Fixture() {
    static Problems problems;
    return problems;
}

void ShowInPageView(benchmark::State& state) {
    Problems& problems = Fixture();
    const int turn = static_cast<int>(state.range(0));
    pv::PageView view;
    view.resize(kViewHeight * 7 / 10, kViewHeight);
    std::size_t next = 0;
    for (auto _ : state) {
        QString error;
        if (!view.LoadFile(problems.files[next++ % problems.files.size()], 0, &error,
                           pv::PageView::LoadFit::Height)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        // A turn refits the width, as the tool bar's turn does; the page is then fitted to the
        // view's height again.
        if (turn != 0) {
            view.Rotate(turn);
            view.FitHeight();
        }
        benchmark::DoNotOptimize(view.Model().Scale());
    }
    state.SetItemsProcessed(state.iterations());
}

void ScaledPngAlone(benchmark::State& state) {
    Problems& problems = Fixture();
    const int turn = static_cast<int>(state.range(0));
    const int scale = kViewHeight * 100 / problems.pageHeight;
    std::size_t next = 0;
    for (auto _ : state) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        const int32_t result = pv::ImagingLibrary::Instance().GetImageAsPNG(
            problems.files[next++ % problems.files.size()], png, 0, scale, turn);
        if (result < 0) {
            state.SkipWithError("the scaled conversion failed");
            break;
        }
        benchmark::DoNotOptimize(png.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(ShowInPageView)
    ->Arg(0)
    ->Arg(90)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(ScaledPngAlone)
    ->Arg(0)
    ->Arg(90)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
