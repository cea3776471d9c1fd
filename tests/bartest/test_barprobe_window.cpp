// The barprobe window on generated TIFF files: the settings set through its controls reach
// the check (its text equals the --cli report), "Check Same Image Again", the toggle, the
// stored settings, dropped files and folders, no work files, the order of page reports, and
// the program started without a display.
#include "BarprobeCli.h"
#include "Form1.h"
#include "ProbeSettings.h"

#include "../support/TempDir.h"
#include "PageCorpus.h"
#include "PageIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSpinBox>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

namespace {

using namespace pv;
using corpus::Symbology;

// One application per test program, its settings in a scratch configuration folder so that
// no test reads or writes the user's own.
QApplication& App() {
    // Function-local statics start in the order they are reached, so XDG_CONFIG_HOME is already
    // set when the QApplication is built and every later QSettings lookup lands in this scratch
    // folder; the folder lives until the program exits.
    static pvtest::TempDir config;
    static const bool configured = [] {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        return true;
    }();
    // argc and argv are static because QApplication keeps references to them for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "bartest_window_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's input devices must not be torn down after main has returned.
    static QApplication* app = new QApplication(argc, argv);
    (void)configured;
    return *app;
}

// The same INI store the window reads and writes; the later test finds it at
// XDG_CONFIG_HOME/PageVaneNG/barprobe.ini.
QSettings Store() {
    return {QSettings::IniFormat, QSettings::UserScope, "PageVaneNG", "barprobe"};
}

// A window that starts from the defaults: nothing stored.
std::unique_ptr<TForm1> FreshForm() {
    App();
    {
        QSettings store = Store();
        store.clear();
        store.sync();
    }
    return std::make_unique<TForm1>();
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
// returns a value; a missing widget is reported with its object name and nullptr is returned.
template <class W> W* Child(TForm1& form, const char* name) {
    W* widget = form.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Polls done and, between polls, runs pending events for up to 20 ms, so signals from the check
// reach the window; returns false once more than milliseconds have passed, e.g. just over 60 s
// with the default.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// CheckFiles must leave the check running when it returns; the wait then turns the event loop
// until Running reports false.
void CheckAndWait(TForm1& form, const QStringList& files) {
    form.CheckFiles(files);
    ASSERT_TRUE(form.Running());
    ASSERT_TRUE(WaitUntil([&] { return !form.Running(); })) << "the check did not end";
}

std::string ReportText(TForm1& form) {
    return Child<QPlainTextEdit>(form, "Report")->toPlainText().toStdString();
}

// The report with the seconds of "Decode Time" masked: the only part that differs per run.
std::string Masked(const std::string& report) {
    // Keeps the label through the colon and replaces the rest of the line up to " seconds", e.g.
    // "Decode Time - 01 002: 0.0123 seconds" becomes "Decode Time - 01 002:# seconds"; both window
    // and CLI text pass through it before comparing.
    static const std::regex decodeTime("(Decode Time - [0-9]{2} [0-9]{3}:)[^\n]* seconds");
    return std::regex_replace(report, decodeTime, "$1# seconds");
}

// Runs the command-line path in this process with --cli put first; a nonzero exit code fails the
// test and shows stderr, and only stdout is returned.
std::string CliReport(const QStringList& arguments) {
    std::ostringstream out, err;
    EXPECT_EQ(RunBarprobeCli(QStringList{"--cli"} + arguments, out, err), 0) << err.str();
    return out.str();
}

// Page 1: a Code 39 symbol; page 2: a Codabar symbol on a page fed upside down.
QString TwoPageTiff(const pvtest::TempDir& dir, const QString& name = "scan.tif") {
    PageBuffer first(1216, 500, 300, 300), second(1216, 500, 300, 300);
    corpus::DrawRuns(first, corpus::SymbolRuns(Symbology::Code39, "PV12345", 3, 9), 100, 40, 60);
    corpus::DrawRuns(second, corpus::SymbolRuns(Symbology::Codabar, "A12345A", 3, 9), 100, 40, 60);
    // Turning page 2 by 180 degrees is what makes its report read "(Inverted)", which the first
    // case of the controls test looks for.
    second = TurnedPage(second, 180);
    const QString path = dir.file(name);
    // Both pages go into one G4 TIFF in this order, so reports read "Page 1 of 2" then "Page 2 of
    // 2".
    EXPECT_TRUE(WriteTiffG4(path.toStdString(), {&first, &second}));
    return path;
}

// Form pages without barcodes, one per seed: the same seed gives the same form.
QString FormsTiff(const pvtest::TempDir& dir, const QString& name,
                  std::initializer_list<std::uint64_t> seeds) {
    // Each seed yields one page built without barcodes and with no symbols, so reports of these
    // files come only from document detection.
    std::vector<PageBuffer> pages;
    for (const std::uint64_t seed : seeds) {
        corpus::PageRecipe recipe;
        recipe.seed = seed;
        recipe.variant = corpus::Variant::NoBarcode;
        recipe.symbolCount = 0;
        pages.push_back(corpus::MakePage(recipe).page);
    }
    // The pointers are taken only after every page is in the vector, since a push_back that grows
    // the vector would move the pages and leave earlier pointers dangling.
    std::vector<const PageBuffer*> list;
    for (const PageBuffer& p : pages)
        list.push_back(&p);
    const QString path = dir.file(name);
    EXPECT_TRUE(WriteTiffG4(path.toStdString(), list));
    return path;
}

// The caption must match exactly one item; the ASSERT ends only this helper, and the caller's own
// checks then fail.
void Mark(TForm1& form, const char* list, const char* caption, bool marked) {
    const auto items = Child<QListWidget>(form, list)->findItems(caption, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << caption;
    items.front()->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

// findText gives -1 for a value the list lacks, which clears the choice, so the ASSERT catches a
// value outside the list's range.
void Choose(TForm1& form, const char* setting, int value) {
    QComboBox* list = Child<QComboBox>(form, setting);
    list->setCurrentIndex(list->findText(QString::number(value)));
    ASSERT_EQ(list->currentText(), QString::number(value)) << setting;
}

void Tick(TForm1& form, const char* name) {
    Child<QCheckBox>(form, name)->setChecked(true);
}

// Each case sets controls on a window that starts from defaults, checks its files, and must give
// the same masked text as the CLI given the matching options.
TEST(BarprobeWindow, SettingsSetThroughTheControlsGiveTheCliReport) {
    pvtest::TempDir dir;
    const QString two = TwoPageTiff(dir);
    const QString formsA = FormsTiff(dir, "formsA.tif", {5});
    const QString formsB = FormsTiff(dir, "formsB.tif", {5, 6});
    const struct {
        const char* what;
        std::function<void(TForm1&)> set;
        QStringList options;
        QStringList files;
        const char* shows; // a line that proves the settings took effect
    } cases[] = {
        {"Code 39 and Codabar marked",
         [](TForm1& f) {
             // Code 128 is the one symbology marked by default, so it is unmarked here to match
             // "code39,codabar".
             Mark(f, "symbologies", "Code 128", false);
             Mark(f, "symbologies", "Code 39", true);
             Mark(f, "symbologies", "Codabar", true);
         },
         {"--symbologies", "code39,codabar"},
         {two},
         "\n    12345 TYPE A (Inverted)\n"},
        {"no symbology after the toggle",
         [](TForm1& f) { Child<QPushButton>(f, "BarcodesToggle")->click(); },
         {"--symbologies", "none"},
         {two},
         "\nPage 2 of 2\nPage Details Inc: 03, Pg 002\n"},
        {"every symbology after two toggles, stop on first, check digit, row step 1",
         [](TForm1& f) {
             // The second click marks all four symbologies again, matching the full list in the
             // options.
             Child<QPushButton>(f, "BarcodesToggle")->click();
             Child<QPushButton>(f, "BarcodesToggle")->click();
             Tick(f, "stop-on-first");
             Tick(f, "use-check-digit");
             Choose(f, "row-step", 1);
         },
         {"--symbologies", "code25,code39,codabar,code128", "--stop-on-first", "--use-check-digit",
          "--row-step", "1"},
         {two},
         "\nPage Details Inc: 01, Pg 001\n"},
        {"document detection compared across pages and across files",
         [](TForm1& f) {
             Tick(f, "document-detection");
             Tick(f, "compare-previous");
         },
         {"--document-detection", "--compare-previous"},
         {formsA, formsB},
         "Comparison with Previous - 1 Skips 0\nPage Details Inc: 03, Pg 001\n"},
        {"partial decodes with narrower element lists",
         [](TForm1& f) {
             // Code 128 stays marked from the defaults, which is why the options list
             // "code39,code128".
             Mark(f, "symbologies", "Code 39", true);
             Tick(f, "partial");
             Choose(f, "narrow-high", 3);
             Choose(f, "wide-low", 4);
             Choose(f, "max-digits", 12);
         },
         {"--symbologies", "code39,code128", "--partial", "--narrow-high", "3", "--wide-low", "4",
          "--max-digits", "12"},
         {two},
         "\nPartial Barcodes:"},
    };
    // A fresh window per case clears the stored settings, so no case inherits controls from the
    // case before.
    for (const auto& c : cases) {
        auto form = FreshForm();
        c.set(*form);
        // One click per file: the comparison reaches back into the file checked before.
        for (const QString& file : c.files)
            CheckAndWait(*form, {file});
        const std::string window = Masked(ReportText(*form));
        const std::string cli = Masked(CliReport(c.options + c.files));
        EXPECT_EQ(window, cli) << c.what;
        // On a miss the first 2000 characters of the report are printed to show what was there.
        EXPECT_NE(window.find(c.shows), std::string::npos) << c.what << "\n" << window.substr(0, 2000);
    }
}

// Checks each control's caption, range and starting value against a default-constructed
// TCheckSettings.
TEST(BarprobeWindow, ControlsStartWithTheirTextsRangesAndDefaults) {
    auto form = FreshForm();
    EXPECT_EQ(form->windowTitle(), "Barcode Decode Test.");
    const TCheckSettings defaults;
    // Each list holds 1 to High, item i being value i + 1, so the default reached through the
    // pointer to member must be currentIndex + 1, e.g. a default of 5 sits at index 4.
    for (const TSettingRange& r : SettingRanges()) {
        QComboBox* list = Child<QComboBox>(*form, r.Name);
        EXPECT_EQ(list->count(), r.High) << r.Name;
        EXPECT_EQ(list->itemText(0), "1") << r.Name;
        EXPECT_EQ(list->currentIndex() + 1, defaults.*(r.Field)) << r.Name;
    }
    EXPECT_EQ(form->Settings(), defaults);
    for (const char* caption :
         {"Drop Leading Zeros", "Use Check Digit", "Stop on First Valid", "Create Images",
          "Perform Document Detection", "Compare Document with Previous", "Show Partial Barcode decodes"}) {
        // found ends true only if a box with this caption exists and the last such box is
        // unmarked.
        bool found = false;
        for (QCheckBox* box : form->findChildren<QCheckBox*>())
            if (box->text() == caption) found = !box->isChecked();
        EXPECT_TRUE(found) << caption << " is missing or marked";
    }
    // Exactly one of the four symbologies, Code 128, starts marked.
    QListWidget* symbologies = Child<QListWidget>(*form, "symbologies");
    ASSERT_EQ(symbologies->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(symbologies->item(i)->checkState() == Qt::Checked,
                  symbologies->item(i)->text() == "Code 128")
            << symbologies->item(i)->text().toStdString();
    QListWidget* sizes = Child<QListWidget>(*form, "sizes");
    ASSERT_EQ(sizes->count(), 8);
    // The caption holds two spaces between "Tiny" and "4"; every one of the eight sizes starts
    // marked.
    EXPECT_EQ(sizes->item(4)->text(), "Tiny  4 bar");
    for (int i = 0; i < sizes->count(); ++i)
        EXPECT_EQ(sizes->item(i)->checkState(), Qt::Checked);
    EXPECT_EQ(Child<QLabel>(*form, "BarcodeLabel")->text(), "00000000");
    EXPECT_EQ(Child<QPushButton>(*form, "CheckImage")->text(), "Check Image");
    EXPECT_EQ(Child<QPushButton>(*form, "CheckSameImageAgain")->text(), "Check Same Image Again");
}

// The caption names what the next click does: "Barcodes OFF" while lists are marked, "Barcodes ON"
// once they are cleared.
TEST(BarprobeWindow, BarcodesToggleClearsAndSetsBothLists) {
    auto form = FreshForm();
    QPushButton* toggle = Child<QPushButton>(*form, "BarcodesToggle");
    // Counts the checked items of the named list.
    auto marked = [&](const char* list) {
        int n = 0;
        QListWidget* w = Child<QListWidget>(*form, list);
        for (int i = 0; i < w->count(); ++i)
            n += w->item(i)->checkState() == Qt::Checked;
        return n;
    };
    EXPECT_EQ(toggle->text(), "Barcodes OFF");
    toggle->click();
    EXPECT_EQ(toggle->text(), "Barcodes ON");
    EXPECT_EQ(marked("symbologies"), 0);
    EXPECT_EQ(marked("sizes"), 0);
    toggle->click();
    EXPECT_EQ(toggle->text(), "Barcodes OFF");
    EXPECT_EQ(marked("symbologies"), 4);
    EXPECT_EQ(marked("sizes"), 8);
}

TEST(BarprobeWindow, CheckSameImageAgainAsksOnlyWithoutAnExistingLastFile) {
    pvtest::TempDir dir;
    const QString path = TwoPageTiff(dir);
    auto form = FreshForm();
    // The chooser lambda counts each dialog and returns answer by reference, so clearing answer
    // later turns the next dialog into a cancel.
    int asked = 0;
    QStringList answer{path};
    form->SetFileChooser([&](QWidget*, const QString&) {
        ++asked;
        return answer;
    });
    QPushButton* again = Child<QPushButton>(*form, "CheckSameImageAgain");

    again->click(); // right after start the dialog's name is still "*.tif"
    EXPECT_EQ(asked, 1);
    // The file chosen in the dialog starts a check; the next click must wait until it ends.
    ASSERT_TRUE(WaitUntil([&] { return !form->Running(); }));
    // Now the last checked file exists, so this click checks it again without a dialog.
    again->click();
    EXPECT_EQ(asked, 1) << "the file checked last exists: no dialog";
    ASSERT_TRUE(form->Running());
    EXPECT_FALSE(again->isEnabled()) << "check buttons are disabled while a check runs";
    ASSERT_TRUE(WaitUntil([&] { return !form->Running(); }));
    EXPECT_TRUE(again->isEnabled());
    const std::string report = ReportText(*form);
    const std::string end = "--END OF FILE " + path.toStdString() + " --\n";
    // find and rfind differ only when the end line appears at least twice, once per check.
    EXPECT_NE(report.find(end), report.rfind(end)) << "checked twice";

    // With the file removed and an empty answer, the click opens the dialog and starts no check.
    ASSERT_TRUE(QFile::remove(path));
    answer.clear(); // cancelled
    again->click();
    EXPECT_EQ(asked, 2) << "the file is gone: the dialog again";
    EXPECT_FALSE(form->Running());
    Child<QPushButton>(*form, "CheckImage")->click();
    EXPECT_EQ(asked, 3) << "Check Image always asks";
}

// Settings and size marks written on close must come back in a new window, and bad stored values
// must fall back to defaults.
TEST(BarprobeWindow, SettingsAreKeptBetweenRuns) {
    auto form = FreshForm();
    TCheckSettings changed;
    changed.NarrowLow = 2;
    changed.QuadWideHigh = 25;
    changed.RowStep = 5;
    changed.Code128 = false;
    changed.Codabar = changed.Code25 = true;
    changed.DocumentDetection = changed.ShowPartialDecodes = changed.CreateImages = true;
    form->SetSettings(changed);
    // Eight size marks in list order, with a mix of marked and unmarked.
    TSizeMarks sizes{true, false, true, false, false, false, false, true};
    form->SetSizes(sizes);
    pvtest::TempDir pages;
    const QString page = TwoPageTiff(pages);
    form->SetFileChooser([&](QWidget*, const QString&) { return QStringList{page}; });
    // A check through the dialog records the folder used, which the restored window must open in.
    Child<QPushButton>(*form, "CheckImage")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form->Running(); }));
    // Closing and destroying the window is what writes the store, so the file is checked only
    // afterwards.
    form->close();
    form.reset();
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/PageVaneNG/barprobe.ini"));
    EXPECT_EQ(ProbeSettingsPath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/PageVaneNG/barprobe.ini");

    TForm1 restored;
    EXPECT_EQ(restored.Settings(), changed);
    EXPECT_EQ(restored.Sizes(), sizes);
    QString folder;
    // Records the folder the window passes to the dialog and cancels.
    restored.SetFileChooser([&](QWidget*, const QString& from) {
        folder = from;
        return QStringList();
    });
    Child<QPushButton>(restored, "CheckSameImageAgain")->click();
    EXPECT_EQ(folder, pages.path()) << "the dialog opens in the folder used last; the last file is not kept";

    { // written by hand, without quotes
        QFile file(ProbeSettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QSettings reads an unquoted comma-separated INI value as a string list, so the window
        // must accept that form for symbologies.
        file.write("[General]\nsymbologies=code39,codabar\nrow-step=2\n");
    }
    TForm1 edited;
    EXPECT_TRUE(edited.Settings().Code39 && edited.Settings().Codabar && !edited.Settings().Code128);
    EXPECT_EQ(edited.Settings().RowStep, 2);

    const struct {
        const char* key;
        const char* value;
    } bad[] = {{"narrow-low", "99"}, {"row-step", "abc"},   {"double-wide-high", "19"},
               {"partial", "maybe"}, {"symbologies", "qr"}, {"symbologies", ""},
               {"sizes", "1x1"}};
    // Each bad value is stored alone in an otherwise empty store; the window must ignore it and
    // start with default settings and all sizes marked.
    for (const auto& b : bad) {
        {
            QSettings store = Store();
            store.clear();
            store.setValue(b.key, b.value);
            store.sync();
        }
        TForm1 form2;
        EXPECT_EQ(form2.Settings(), TCheckSettings{}) << b.key << "=" << b.value << " gives the default";
        EXPECT_EQ(form2.Sizes(), (TSizeMarks{true, true, true, true, true, true, true, true})) << b.key;
    }
}

// Sends the drag-enter and drop events synchronously, so data on the stack outlives both.
void Drop(TForm1& form, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // As a drag ends: the window accepts the drag when it enters, then takes the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // A drag-enter that is not accepted would stop a real drop from being delivered, so it is
    // checked first.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// The name lines of the checked files, in order.
std::vector<std::string> CheckedFiles(const std::string& report) {
    std::vector<std::string> files;
    std::istringstream lines(report);
    const std::string end = "--END OF FILE ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(end, 0) == 0) files.push_back(line.substr(end.size(), line.size() - end.size() - 3));
    return files;
}

TEST(BarprobeWindow, DroppedFilesAndFoldersAreCheckedInOrder) {
    pvtest::TempDir dir;
    // b is written before a and dropped first, so the report must follow drop order, not name
    // order.
    const QString b = TwoPageTiff(dir, "b.tif"), a = TwoPageTiff(dir, "a.tif");
    auto form = FreshForm();
    // Any dialog during a drop fails the test.
    form->SetFileChooser([](QWidget*, const QString&) {
        ADD_FAILURE() << "no dialog for dropped files";
        return QStringList();
    });
    Drop(*form, {QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    ASSERT_TRUE(WaitUntil([&] { return !form->Running(); }));
    EXPECT_EQ(CheckedFiles(ReportText(*form)), (std::vector<std::string>{b.toStdString(), a.toStdString()}));

    pvtest::TempDir folder;
    // The folder holds b.tif, A.tif and c.TIF; the expected order is A, b, c, and the upper-case
    // .TIF must be picked up.
    const QString f1 = TwoPageTiff(folder, "b.tif"), f2 = TwoPageTiff(folder, "A.tif"),
                  f3 = TwoPageTiff(folder, "c.TIF");
    auto second = FreshForm();
    Drop(*second, {QUrl::fromLocalFile(folder.path())});
    ASSERT_TRUE(WaitUntil([&] { return !second->Running(); }));
    EXPECT_EQ(CheckedFiles(ReportText(*second)),
              (std::vector<std::string>{f2.toStdString(), f1.toStdString(), f3.toStdString()}))
        << "name order without regard to case";
    // After the folder drop, the last file checked, c.TIF, is the same image, so no dialog may
    // open.
    second->SetFileChooser([](QWidget*, const QString&) {
        ADD_FAILURE() << "the last dropped file is the same image";
        return QStringList();
    });
    Child<QPushButton>(*second, "CheckSameImageAgain")->click();
    ASSERT_TRUE(WaitUntil([&] { return !second->Running(); }));
    EXPECT_EQ(CheckedFiles(ReportText(*second)).back(), f3.toStdString());
    const std::string report = ReportText(*second);
    EXPECT_NE(report.find(f3.toStdString() + "\nPage 1 of 2\n"), std::string::npos)
        << "an upper-case .TIF is read whole";
}

// The pages are read straight from the file: a check writes nothing into the temporary folder.
TEST(BarprobeWindow, CheckWritesNoWorkFiles) {
    pvtest::TempDir dir;
    const QString path = TwoPageTiff(dir, "scan.TIFF");
    App(); // Qt's own folders exist before the temporary folder is changed
    pvtest::TempDir scratch;
    // A null saved value means the variable was unset, so it is unset again afterwards rather than
    // set to empty.
    const QByteArray saved[] = {qgetenv("TMPDIR"), qgetenv("TEMP"), qgetenv("TMP")};
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        qputenv(name, scratch.path().toUtf8());
    auto form = FreshForm();
    CheckAndWait(*form, {path});
    form->close();
    // Nothing may be left in the scratch temporary folder after the check and close.
    EXPECT_EQ(scratch.entries(), QStringList());
    EXPECT_NE(ReportText(*form).find("\nPage 2 of 2\n"), std::string::npos) << "a .TIFF file is read whole";
    // i is advanced in the condition, so saved[i - 1] is the value of the current variable.
    int i = 0;
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        if (saved[i++].isNull())
            qunsetenv(name);
        else
            qputenv(name, saved[i - 1]);
}

// Page 1's report and picture reach the window before the check of page 2 starts: the worker
// waits at the start of page 2 until the window shows page 1.
TEST(BarprobeWindow, EachPageShowsBeforeTheNextIsChecked) {
    pvtest::TempDir dir;
    const QString path = TwoPageTiff(dir);
    auto form = FreshForm();
    QPlainTextEdit* report = Child<QPlainTextEdit>(*form, "Report");
    QSpinBox* selector = Child<QSpinBox>(*form, "PageSelector");
    // Released from the window's side once page 1 shows, and taken in the PageStarted handler,
    // which runs in the thread that emits it because of the direct connection.
    QSemaphore pageOneShown;
    bool waitedForPageOne = false;
    QObject::connect(
        &form->Worker(), &TProbeWorker::PageStarted, &form->Worker(),
        [&](int page, int, const QImage& picture) {
            EXPECT_FALSE(picture.isNull());
            EXPECT_EQ(picture.format(), QImage::Format_Mono);
            // Waits at most 30 s; waitedForPageOne stays false if page 1 never showed, instead of
            // hanging.
            if (page == 2) waitedForPageOne = pageOneShown.tryAcquire(1, 30000);
        },
        Qt::DirectConnection);
    std::vector<std::string> seen;
    // Runs with the window as context, reading the report and the page selector as the window
    // shows them.
    QObject::connect(&form->Worker(), &TProbeWorker::TextReady, form.get(), [&](const QString&) {
        const std::string text = report->toPlainText().toStdString();
        // Takes the first snapshot where page 1's details are shown and the selector is on page 1;
        // seen.empty() makes the release happen once.
        if (text.find("Page Details Inc: 03, Pg 001") != std::string::npos && selector->value() == 1 &&
            seen.empty()) {
            seen.push_back(text);
            pageOneShown.release();
        }
    });
    CheckAndWait(*form, {path});
    EXPECT_TRUE(waitedForPageOne) << "page 2 was checked before page 1 showed";
    ASSERT_EQ(seen.size(), 1u);
    // The snapshot taken for page 1 must not yet contain page 2's text.
    EXPECT_EQ(seen[0].find("Page 2 of 2"), std::string::npos);
    EXPECT_EQ(selector->maximum(), 2);
    EXPECT_EQ(selector->value(), 2) << "the view ends on the last page";
    EXPECT_TRUE(Child<QLabel>(*form, "Status")->text().startsWith("Page 2 of 2"));
    EXPECT_EQ(Child<QLabel>(*form, "BarcodeLabel")->text(), "") << "emptied at each page";
}

// Closing stops the run after the page being checked.
TEST(BarprobeWindow, AStoppedRunEndsAfterTheCurrentPage) {
    pvtest::TempDir dir;
    // Five form pages give room to stop in the middle of the file.
    const QString path = FormsTiff(dir, "five.tif", {1, 2, 3, 4, 5});
    auto form = FreshForm();
    TProbeWorker& worker = form->Worker();
    QObject::connect(
        &worker, &TProbeWorker::PageStarted, &worker,
        [&worker](int page, int, const QImage&) {
            // RequestStop is called from the worker's own PageStarted on page 2.
            if (page == 2) worker.RequestStop(); // as a close arriving while page 2 is checked
        },
        Qt::DirectConnection);
    CheckAndWait(*form, {path});
    const std::string report = ReportText(*form);
    // "Coverage: " after page 2's header shows page 2 ran to its end.
    EXPECT_NE(report.find("Coverage: ", report.find("Page 2 of 5\n")), std::string::npos)
        << "page 2 is finished";
    EXPECT_EQ(report.find("Page 3 of 5"), std::string::npos);
    // A stopped run never reaches the file's end line.
    EXPECT_EQ(report.find("--END OF FILE"), std::string::npos);
    EXPECT_TRUE(Child<QPushButton>(*form, "CheckImage")->isEnabled());

    // A close during a run waits for the page being checked, then the window is gone.
    form->CheckFiles({path});
    ASSERT_TRUE(form->Running());
    form->close();
    form.reset();
}

TEST(BarprobeWindow, UnreadableFilesGiveOneLineAndTheNextFileIsChecked) {
    pvtest::TempDir dir;
    const QString good = TwoPageTiff(dir);
    const QString text = dir.write("notes.tif", "not an image");
    const QString missing = dir.file("missing.tif");
    auto form = FreshForm();
    CheckAndWait(*form, {missing, text, good});
    std::ostringstream out, err;
    // The CLI gets the same files in the same order: a missing file, a text file named .tif, and a
    // good TIFF.
    RunBarprobeCli({"--cli", missing, text, good}, out, err);
    std::string errors = err.str();
    // The CLI prefixes its error lines with "barprobe: ", ten characters; the window shows the
    // same lines without it, ahead of the report.
    for (std::size_t at; (at = errors.find("barprobe: ")) != std::string::npos;)
        errors.erase(at, 10);
    EXPECT_EQ(Masked(ReportText(*form)), errors + Masked(out.str()));
}

TEST(BarprobeWindow, CtrlASelectsTheWholeReport) {
    pvtest::TempDir dir;
    auto form = FreshForm();
    CheckAndWait(*form, {TwoPageTiff(dir)});
    QPlainTextEdit* report = Child<QPlainTextEdit>(*form, "Report");
    form->show();
    report->setFocus();
    // The key event goes straight to the report widget; events are then run so the selection is
    // applied.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QApplication::sendEvent(report, &press);
    QCoreApplication::processEvents();
    EXPECT_EQ(report->textCursor().selectedText().size(), report->toPlainText().size());
    // Over 100 characters shows the match is not two empty selections.
    EXPECT_GT(report->textCursor().selectedText().size(), 100);
    // Either the font asks for fixed pitch or the font actually resolved is fixed pitch.
    EXPECT_TRUE(report->font().fixedPitch() || QFontInfo(report->font()).fixedPitch());
}

// barprobe started as a child process without any display variable.
TEST(BarprobeProgram, WithoutADisplay) {
    pvtest::TempDir dir;
    const QString path = TwoPageTiff(dir);
    // Removes every variable that could give the child a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    // The child's settings go under the scratch folder, where the kept options are read back at
    // the end.
    env.insert("XDG_CONFIG_HOME", dir.path());
    auto run = [&](const QStringList& arguments, QByteArray& out, QByteArray& err) {
        QProcess process;
        process.setProcessEnvironment(env);
        // PV_BINARY_DIR comes from the build, which places barprobe in its bin folder.
        process.start(PV_BINARY_DIR "/bin/barprobe", arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        // Exit code only for a normal exit; a crash gives -1.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QByteArray out, err;
    EXPECT_EQ(run({"--cli", "--symbologies", "code39", path}, out, err), 0) << err.toStdString();
    // The CLI output starts with the path, page 1's header, the symbology name and the decoded
    // value.
    EXPECT_TRUE(out.startsWith(path.toUtf8() + "\nPage 1 of 2\n  Code 39\n    PV12345\n"))
        << out.left(200).toStdString();
    // Without a display and without --cli the program exits with 2, prints the usage hint to
    // stderr and nothing to stdout.
    EXPECT_EQ(run({path}, out, err), 2);
    EXPECT_EQ(err.toStdString(), "barprobe: no display; run barprobe --cli [options] FILE...\n");
    EXPECT_TRUE(out.isEmpty());

    // With a display: the window opens with the options set, checks the file, saves its
    // picture once the check ends and keeps the options on close.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString picture = dir.file("window.png");
    EXPECT_EQ(run({"--symbologies", "code39", "--row-step", "2", "--screenshot", picture, path}, out, err), 0)
        << err.toStdString();
    EXPECT_FALSE(QImage(picture).isNull());
    // Opened by file path, this reads the INI the child wrote on close.
    QSettings kept(dir.file("PageVaneNG/barprobe.ini"), QSettings::IniFormat);
    EXPECT_EQ(kept.value("symbologies").toString(), "code39");
    EXPECT_EQ(kept.value("row-step").toInt(), 2);
}

} // namespace
