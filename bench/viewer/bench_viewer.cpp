// bench_viewer: one request of 100 stored 300-dpi A4 Group 4 pages.
//
//   bench_viewer [benchmark options]      (needs a session bus: run.sh starts one)
//   bench_viewer --make-store DIR         writes the store and DIR/config/vistrel.inf
//
// ViewerSearchToFirstPaint: the viewer's objects on the bus (as in VistrelEX), a Search sent
// from a second connection through the bus daemon, until the image view's first paint.
// QImageLoadAndPaint: the same first file read with QImageReader, scaled to the same width
// and painted in a scroll area of the same size. Each repetition is one measurement; the
// aggregates are the median and the 95th percentile in milliseconds.

#include "ImageView.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "TDetachedImageForm.h"
#include "ViewerBus.h"
#include "ViewerCommands.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The Search benchmark fails an iteration unless the viewer's model lists exactly this many pages.
constexpr int kPages = 100;
// The form is resized to this, and the QImage benchmark copies the view's size, so both scale
// pages to the same viewport width.
const QSize kWindow(1000, 800);

// Writes 100 stored pages of request 1234567 (four different generated pages in turn),
// oldest first, and the settings file naming the store. Answers the first page's path.
QString MakeStore(const QString& dir) {
    // The store path ends in "/" so that the settings line and the file names can be appended to
    // it directly.
    const QString store = dir + "/store/";
    QDir().mkpath(store + "1234");
    QDir().mkpath(dir + "/config");
    std::vector<QByteArray> pages;
    // Four distinct pages from seeds 40 to 43; each is written to a scratch TIFF, read back into
    // memory and the scratch file removed, so the hundred stored files are byte copies of these
    // four.
    for (int i = 0; i < 4; ++i) {
        pv::corpus::PageRecipe recipe;
        recipe.dpi = 300;
        recipe.seed = 40 + i;
        const pv::corpus::CorpusPage page = pv::corpus::MakePage(recipe);
        const std::string path = (dir + "/page.tif").toStdString();
        pv::WriteTiffG4(path, {&page.page});
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::ReadOnly);
        pages.push_back(f.readAll());
        f.close();
        f.remove();
    }
    QString first;
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0));
    for (int i = 0; i < kPages; ++i) {
        // Stamps as the storage gives them: upper-case hexadecimal days, seconds and counter.
        const QString stamp = QStringLiteral("%1%2")
                                  .arg(0x1E0000 + i, 8, 16, QLatin1Char('0'))
                                  .arg(i + 1, 2, 16, QLatin1Char('0'))
                                  .toUpper();
        // For i = 0 the stamp is 0x1E0000 as eight digits plus 1 as two, "001E000001", so the file
        // is "1234567~A0123001E000001.tif" in folder "1234".
        QFile f(store + "1234/1234567~A0123" + stamp + ".tif");
        f.open(QIODevice::WriteOnly);
        f.write(pages[i % pages.size()]);
        f.close();
        // setFileTime needs an open file; modification times one minute apart keep the files' age
        // in the same order as i.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(start.addSecs(60 * i), QFileDevice::FileModificationTime);
        f.close();
        // fileName() still holds the path after close, so the first file's path is answered.
        if (i == 0) first = f.fileName();
    }
    QFile inf(dir + "/config/vistrel.inf");
    inf.open(QIODevice::WriteOnly);
    // The settings file names the store folder with its trailing "/", and its lines end in "\r\n".
    inf.write(("Source Directory=" + store + "\r\nSubDirectory=****....\r\n").toUtf8());
    return first;
}

// Waits until `widget` is painted; false after 10 s.
class PaintWatch : public QObject {
public:
    // The watch filters the widget's events and stops in its destructor, so a watch must not
    // outlive its widget.
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintWatch() override { widget_->removeEventFilter(this); }
    // Clears the flag so that the next paint counts again.
    void Arm() { painted_ = false; }
    // A 10 s single-shot guard quits the loop; a paint seen before Wait is called skips the loop
    // entirely. The result is false only when the guard fired first.
    bool Wait(QEventLoop& loop) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(10000);
        loop_ = &loop;
        if (!painted_) loop.exec();
        loop_ = nullptr;
        return painted_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // The quit is queued instead of called inside the filter, so the loop returns after
            // this paint event has been delivered.
            if (loop_) QTimer::singleShot(0, loop_, &QEventLoop::quit);
        }
        // Returning false lets the widget handle the paint as usual.
        return false;
    }

private:
    QWidget* widget_;
    QEventLoop* loop_ = nullptr;
    bool painted_ = false;
};

struct Fixture {
    QTemporaryDir dir;
    QString firstPage;
    pv::RequestImageList list;
    std::unique_ptr<pv::TDetachedImageForm> form;
    std::unique_ptr<pv::ViewerCommands> commands;
    // Starts as a connection with an empty name; Start replaces it with the named second
    // connection.
    QDBusConnection client{QString()};

    bool Start() {
        firstPage = MakeStore(dir.path());
        // The same pattern as the SubDirectory line written to vistrel.inf, under the same store
        // folder.
        list.Paths().AddSearchPath(dir.path() + "/store/****....");
        // The callback answers true for every path it is given.
        form = std::make_unique<pv::TDetachedImageForm>(list, [](const QString&) { return true; });
        commands = std::make_unique<pv::ViewerCommands>(*form);
        QString error;
        // On failure the error is printed and Start fails, which ends the program in TheFixture.
        if (!pv::RegisterViewerBus(QDBusConnection::sessionBus(), *commands, qApp, &error)) {
            std::fprintf(stderr, "bench_viewer: %s\n", qPrintable(error));
            return false;
        }
        form->resize(kWindow);
        client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bench-client"));
        return client.isConnected();
    }
};

// Built on first use, after main has made the QApplication, and never deleted; a failed start
// exits with status 2.
Fixture& TheFixture() {
    static Fixture* fixture = nullptr;
    if (!fixture) {
        fixture = new Fixture;
        if (!fixture->Start()) std::exit(2);
    }
    return *fixture;
}

// Sorts a copy and takes index floor(0.95·n), clamped to the last; for 30 repetitions 28.5 becomes
// 28, the 29th smallest. An empty list gives 0.
double P95(const std::vector<double>& values) {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * v.size()))];
}

void ViewerSearchToFirstPaint(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        // Events posted by the reset are handled before the timer starts, so they are not
        // measured.
        f.commands->Reset();
        QApplication::processEvents();
        QEventLoop loop;
        // The view's inner widget is watched, since that is what shows the page.
        QWidget* label = f.form->View()->widget();
        PaintWatch watch(label);
        QDBusMessage call = QDBusMessage::createMethodCall(pv::kViewerBusName, pv::kViewerObjectPath,
                                                           pv::kViewerInterface, QStringLiteral("Search"));
        // The request number is wrapped in QDBusVariant, so it travels as a D-Bus variant
        // argument.
        call << QVariant::fromValue(QDBusVariant(QStringLiteral("1234567")));
        QElapsedTimer timer;
        timer.start();
        // The reply is not awaited; the measurement ends at the first paint.
        f.client.asyncCall(call);
        const bool painted = watch.Wait(loop);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // The count check makes sure every stored page was listed, not only that something was
        // painted.
        if (!painted || f.form->Model().Count() != kPages) state.SkipWithError("no paint or a short list");
    }
}

void QImageLoadAndPaint(benchmark::State& state) {
    Fixture& f = TheFixture();
    QScrollArea area;
    // Same size and scroll bar policy as the viewer's view, so the viewport has the same width.
    area.resize(f.form->View()->size());
    area.setVerticalScrollBarPolicy(f.form->View()->verticalScrollBarPolicy()); // the same width
    auto* label = new QLabel;
    area.setWidget(label);
    area.show();
    QApplication::processEvents();
    for (auto _ : state) {
        // Clearing and handling events first keeps the previous pixmap's repaint out of the next
        // measurement.
        label->clear();
        QApplication::processEvents();
        QEventLoop loop;
        PaintWatch watch(label);
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(f.firstPage);
        const QImage image = reader.read();
        const int width = area.viewport()->width();
        // The height follows the width's ratio: a 2480×3508 image at width 980 becomes 980×1386.
        const QImage scaled = image.scaled(width, int(image.height() * double(width) / image.width()),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        label->setPixmap(QPixmap::fromImage(scaled));
        // The label takes the pixmap's size so that its paint covers the scaled page.
        label->resize(scaled.size());
        const bool painted = watch.Wait(loop);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!painted) state.SkipWithError("no paint");
    }
}

// Each repetition runs one iteration timed by SetIterationTime; 30 repetitions are made and only
// the aggregates, with the added p95, are reported, in milliseconds.
void Register(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(30)
        ->ComputeStatistics("p95", P95)
        ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    // Writing the store needs no widgets, so only a QCoreApplication is made; the first page's
    // path is printed.
    if (argc == 3 && std::strcmp(argv[1], "--make-store") == 0) {
        QCoreApplication app(argc, argv);
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        std::printf("%s\n", qPrintable(MakeStore(QDir(QString::fromLocal8Bit(argv[2])).absolutePath())));
        return 0;
    }
    // The QApplication must exist before the fixture builds its widgets, and it takes Qt's own
    // options out of argv before the benchmark library reads them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Register("ViewerSearchToFirstPaint", ViewerSearchToFirstPaint);
    Register("QImageLoadAndPaint", QImageLoadAndPaint);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
