/*
 * Main window of the barcode probe: a settings panel generated from the SettingRanges,
 * SettingSwitches and SymbologyNames tables, a report pane and a page viewer. Checks run on a
 * TProbeWorker moved to thread_; CheckFiles queues a Run with a copy of the current settings, and
 * the worker's FileStarted, PageStarted, TextReady and RunFinished signals come back to fill the
 * page list and the report. running_ allows one run at a time and disables the check buttons
 * meanwhile. Settings, size marks, folder and geometry are loaded from an INI store at
 * construction and saved to it on close.
 */
#include "Form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

namespace pv {
namespace {

// Loading and saving open the same store, so the names here must not differ between them.
QSettings ProbeStore() {
    return {QSettings::IniFormat, QSettings::UserScope, "PageVaneNG", "barprobe"};
}

// Item i holds the value i+1, which Settings and SetSettings rely on when they convert between
// index and value.
QComboBox* NumberList(const TSettingRange& range) {
    auto* list = new QComboBox;
    list->setObjectName(QString::fromLatin1(range.Name));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int v = 1; v <= range.High; ++v)
        list->addItem(QString::number(v));
    return list;
}

// The dropped files in order; a folder gives its files in name order, without regard to case.
QStringList DroppedFiles(const QList<QUrl>& urls) {
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.isDir()) {
            const QDir dir(path);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
                files << dir.filePath(name);
        } else {
            files << path;
        }
    }
    return files;
}

} // namespace

// Opens with the TIFF filter and "*.tif" preset; returns an empty list when the dialog is
// cancelled.
QStringList ChooseFilesWithDialog(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    const QString tif = "Tif Images (*.tif *.TIF)";
    dialog.setNameFilters(
        {"Bitmap Images (*.bmp *.dib *.BMP *.DIB)", tif, "PNG Images (*.png *.PNG)", "All Files (*)"});
    dialog.selectNameFilter(tif);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    dialog.selectFile("*.tif");
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

// The panels must exist before SetSettings and SetSizes, which write into their widgets.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent), worker_(std::make_unique<TProbeWorker>()) {
    setWindowTitle("Barcode Decode Test.");
    setAcceptDrops(true);

    auto* splitter = new QSplitter(Qt::Horizontal);
    report_ = new QPlainTextEdit;
    report_->setObjectName("Report");
    report_->setReadOnly(true);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Fixed pitch, so the 34-column document pictures line up.
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The shortcut applies only while the report has focus, so Select All selects the report text,
    // not other widgets.
    auto* selectAll = new QShortcut(QKeySequence::SelectAll, report_, report_, &QPlainTextEdit::selectAll);
    selectAll->setContext(Qt::WidgetShortcut);
    splitter->addWidget(report_);
    splitter->addWidget(BuildPagePanel());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(BuildSettingsPanel());
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    status_ = new QLabel;
    status_->setObjectName("Status");
    statusBar()->addWidget(status_, 1);

    auto store = ProbeStore();
    const TProbeState state = LoadProbeState(store);
    SetSettings(state.Settings);
    SetSizes(state.Sizes);
    folder_ = state.Folder;
    // Falls back to 1280 by 860 when no geometry was stored or it cannot be restored.
    if (state.Geometry.isEmpty() || !restoreGeometry(state.Geometry)) resize(1280, 860);

    // The worker lives on thread_, so its signals reach the window's slots queued across threads.
    worker_->moveToThread(&thread_);
    connect(worker_.get(), &TProbeWorker::FileStarted, this, &TForm1::OnFileStarted);
    connect(worker_.get(), &TProbeWorker::PageStarted, this, &TForm1::OnPageStarted);
    connect(worker_.get(), &TProbeWorker::TextReady, this, &TForm1::OnText);
    connect(worker_.get(), &TProbeWorker::RunFinished, this, &TForm1::OnRunFinished);
    thread_.start();
}

// Stops the worker thread before members are destroyed; destroying a QThread that still runs
// aborts the program.
TForm1::~TForm1() {
    StopWorker();
}

QWidget* TForm1::BuildSettingsPanel() {
    auto* panel = new QWidget;
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Low"), 0, 1);
    grid->addWidget(new QLabel("High"), 0, 2);
    int row = 0;
    QString lastCaption;
    // Row 0 holds the Low and High headings, so the first setting goes to row 1; an entry with the
    // same caption as the one before is the High list of that pair and shares its row.
    for (const TSettingRange& r : SettingRanges()) {
        QComboBox* list = NumberList(r);
        lists_.push_back(list);
        const QString caption = QString::fromLatin1(r.Caption);
        if (caption == lastCaption) { // the High list of a pair
            grid->addWidget(list, row, 2);
            continue;
        }
        lastCaption = caption;
        ++row;
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(list, row, 1);
        // The step setting has no High partner, so its High column shows the unit "row".
        if (r.Field == &TCheckSettings::RowStep) grid->addWidget(new QLabel("row"), row, 2);
    }
    column->addLayout(grid);

    // switches_ and SettingSwitches() correspond by index.
    for (std::size_t i = 0; i < switches_.size(); ++i) {
        const TSettingSwitch& sw = SettingSwitches()[i];
        switches_[i] = new QCheckBox(QString::fromLatin1(sw.Caption));
        switches_[i]->setObjectName(QString::fromLatin1(sw.Name));
        column->addWidget(switches_[i]);
    }

    auto* lists = new QHBoxLayout;
    symbologies_ = new QListWidget;
    symbologies_->setObjectName("symbologies");
    for (const TSymbologyName& n : SymbologyNames())
        symbologies_->addItem(QString::fromLatin1(n.Caption));
    sizes_ = new QListWidget;
    sizes_->setObjectName("sizes");
    for (const char* name : kSizeNames)
        sizes_->addItem(QString::fromLatin1(name));
    for (QListWidget* list : {symbologies_, sizes_}) {
        // Items are checkable but not selectable.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Tall enough for every entry without a scroll bar.
        list->setFixedHeight(list->sizeHintForRow(0) * list->count() + 2 * list->frameWidth() + 2);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        lists->addWidget(list, 0, Qt::AlignTop);
    }
    column->addLayout(lists);

    barcodeLabel_ = new QLabel("00000000");
    barcodeLabel_->setObjectName("BarcodeLabel");
    barcodeLabel_->setFrameShape(QFrame::StyledPanel);
    barcodeLabel_->setMinimumHeight(barcodeLabel_->sizeHint().height() + 6);
    column->addWidget(barcodeLabel_);

    checkButton_ = new QPushButton("Check Image");
    checkButton_->setObjectName("CheckImage");
    againButton_ = new QPushButton("Check Same Image Again");
    againButton_->setObjectName("CheckSameImageAgain");
    toggleButton_ = new QPushButton("Barcodes OFF");
    toggleButton_->setObjectName("BarcodesToggle");
    connect(checkButton_, &QPushButton::clicked, this, &TForm1::CheckImageClick);
    connect(againButton_, &QPushButton::clicked, this, &TForm1::CheckSameImageAgainClick);
    connect(toggleButton_, &QPushButton::clicked, this, &TForm1::BarcodesToggleClick);
    for (QPushButton* b : {checkButton_, againButton_, toggleButton_})
        column->addWidget(b);
    column->addStretch(1);
    return panel;
}

QWidget* TForm1::BuildPagePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Page"));
    pageSelector_ = new QSpinBox;
    pageSelector_->setObjectName("PageSelector");
    pageSelector_->setRange(0, 0);
    bar->addWidget(pageSelector_);
    zoom_ = new QComboBox;
    zoom_->setObjectName("Zoom");
    zoom_->addItems({"Fit to width", "100 %"});
    bar->addWidget(zoom_);
    bar->addStretch(1);
    column->addLayout(bar);

    // The viewport is watched so that a resize refits the page in "Fit to width" mode.
    view_ = new QGraphicsView(&scene_);
    view_->setObjectName("ImageView");
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setBackgroundBrush(Qt::gray);
    pixmap_ = scene_.addPixmap(QPixmap());
    pixmap_->setTransformationMode(Qt::SmoothTransformation);
    view_->viewport()->installEventFilter(this);
    column->addWidget(view_, 1);

    // Changing the page shows it; changing the zoom refits the current page.
    connect(pageSelector_, &QSpinBox::valueChanged, this, &TForm1::ShowPage);
    connect(zoom_, &QComboBox::currentIndexChanged, this, &TForm1::FitView);
    return panel;
}

// Reads the widgets back by position into the same fields the tables name, each list's index plus
// one being the value.
TCheckSettings TForm1::Settings() const {
    TCheckSettings s;
    for (std::size_t i = 0; i < lists_.size(); ++i)
        s.*(SettingRanges()[i].Field) = lists_[i]->currentIndex() + 1;
    for (std::size_t i = 0; i < switches_.size(); ++i)
        s.*(SettingSwitches()[i].Field) = switches_[i]->isChecked();
    for (std::size_t i = 0; i < SymbologyNames().size(); ++i)
        s.*(SymbologyNames()[i].Field) = symbologies_->item(static_cast<int>(i))->checkState() == Qt::Checked;
    return s;
}

void TForm1::SetSettings(const TCheckSettings& s) {
    for (std::size_t i = 0; i < lists_.size(); ++i)
        lists_[i]->setCurrentIndex(s.*(SettingRanges()[i].Field) - 1);
    for (std::size_t i = 0; i < switches_.size(); ++i)
        switches_[i]->setChecked(s.*(SettingSwitches()[i].Field));
    for (std::size_t i = 0; i < SymbologyNames().size(); ++i)
        symbologies_->item(static_cast<int>(i))
            ->setCheckState(s.*(SymbologyNames()[i].Field) ? Qt::Checked : Qt::Unchecked);
}

TSizeMarks TForm1::Sizes() const {
    TSizeMarks marks{};
    for (std::size_t i = 0; i < marks.size(); ++i)
        marks[i] = sizes_->item(static_cast<int>(i))->checkState() == Qt::Checked;
    return marks;
}

void TForm1::SetSizes(const TSizeMarks& marks) {
    for (std::size_t i = 0; i < marks.size(); ++i)
        sizes_->item(static_cast<int>(i))->setCheckState(marks[i] ? Qt::Checked : Qt::Unchecked);
}

void TForm1::SaveState() const {
    TProbeState state;
    state.Settings = Settings();
    state.Sizes = Sizes();
    state.Folder = folder_;
    state.Geometry = saveGeometry();
    auto store = ProbeStore();
    SaveProbeState(store, state);
}

// Ignored while a run is going or with no files. The settings are copied now, so changes in the
// window during the run do not affect it; the lambda runs on the worker's thread because the
// worker is its context object.
void TForm1::CheckFiles(const QStringList& files) {
    if (running_ || files.isEmpty()) return;
    // The last file is remembered for "Check Same Image Again".
    dialogName_ = files.last();
    running_ = true;
    checkButton_->setEnabled(false);
    againButton_->setEnabled(false);
    TProbeWorker* worker = worker_.get();
    const TCheckSettings settings = Settings();
    QMetaObject::invokeMethod(
        worker, [worker, files, settings] { worker->Run(files, settings); }, Qt::QueuedConnection);
}

void TForm1::ChooseAndCheck() {
    const QStringList files = chooser_(this, folder_);
    if (files.isEmpty()) return;
    // The folder of the last chosen file becomes the dialog's start folder next time.
    folder_ = QFileInfo(files.last()).absolutePath();
    CheckFiles(files);
}

void TForm1::CheckImageClick() {
    ChooseAndCheck();
}

void TForm1::CheckSameImageAgainClick() {
    // A remembered name containing '*', or one that is no longer a file, falls back to the dialog.
    if (!dialogName_.contains('*') && QFileInfo(dialogName_).isFile())
        CheckFiles({dialogName_});
    else
        ChooseAndCheck();
}

void TForm1::BarcodesToggleClick() {
    // Every entry of both lists gets the same mark, then the flag and the button text flip.
    const Qt::CheckState mark = barcodesOn_ ? Qt::Unchecked : Qt::Checked;
    for (QListWidget* list : {symbologies_, sizes_})
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(mark);
    barcodesOn_ = !barcodesOn_;
    toggleButton_->setText(barcodesOn_ ? "Barcodes OFF" : "Barcodes ON");
}

// A new file discards the previous file's pictures and resets the page selector.
void TForm1::OnFileStarted(const QString&) {
    pages_.clear();
    pageSelector_->setRange(0, 0);
}

// Page is 1-based: page 2 of 5 stores its picture in pages_[1], and pages not yet reached stay
// null images.
void TForm1::OnPageStarted(int page, int count, const QImage& picture) {
    barcodeLabel_->clear();
    status_->setText(QString("Page %1 of %2").arg(page).arg(count));
    pages_.resize(static_cast<std::size_t>(count));
    pages_[static_cast<std::size_t>(page - 1)] = picture;
    {
        // Blocking the selector's signals keeps setValue from calling ShowPage; it is called once
        // below instead.
        const QSignalBlocker block(pageSelector_);
        pageSelector_->setRange(1, count);
        pageSelector_->setValue(page);
    }
    ShowPage(page);
}

// The view follows new text only when it was already scrolled to the end, so a reader further up
// is not moved. Text is inserted at the document end, so pieces join without extra line breaks.
void TForm1::OnText(const QString& text) {
    QScrollBar* bar = report_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(report_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (atEnd) bar->setValue(bar->maximum());
}

void TForm1::OnRunFinished() {
    running_ = false;
    checkButton_->setEnabled(true);
    againButton_->setEnabled(true);
    // " - done" is added only when a page status was shown during the run.
    status_->setText(status_->text().isEmpty() ? QString() : status_->text() + " - done");
    emit CheckFinished();
}

void TForm1::ShowPage(int page) {
    const auto index = static_cast<std::size_t>(page - 1);
    // Page 0, the selector's value before any page arrives, and any page without a picture show an
    // empty pixmap.
    pixmap_->setPixmap(page >= 1 && index < pages_.size() ? QPixmap::fromImage(pages_[index]) : QPixmap());
    scene_.setSceneRect(pixmap_->boundingRect());
    FitView();
}

void TForm1::FitView() {
    const QRectF page = pixmap_->boundingRect();
    // Fit to width scales both axes by viewport width over page width: a 2480-pixel page in an
    // 800-pixel viewport scales by about 0.32.
    if (zoom_->currentIndex() == 0 && page.width() > 0)
        view_->setTransform(QTransform::fromScale(view_->viewport()->width() / page.width(),
                                                  view_->viewport()->width() / page.width()));
    else
        view_->resetTransform();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Resize) FitView();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag with URLs is accepted here; the files are filtered on drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData()->urls());
    // The drop is left unaccepted when nothing usable was dropped or a run is going.
    if (files.isEmpty() || running_) return;
    event->acceptProposedAction();
    CheckFiles(files);
}

void TForm1::StopWorker() {
    // Returns at once when the thread has already stopped, so the call from the destructor after
    // closeEvent does nothing.
    if (!thread_.isRunning()) return;
    worker_->RequestStop();
    thread_.quit();
    thread_.wait();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // State is saved before the worker stops, so the window's settings are stored even if stopping
    // takes time.
    SaveState();
    StopWorker();
    QMainWindow::closeEvent(event);
}

} // namespace pv
