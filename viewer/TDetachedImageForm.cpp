/*
 * Wraps ImageWindowModel in a main window: a caption list beside a stack holding an image view and
 * a text browser, six status panels with a notice label, and menus and a toolbar. ShowReference
 * and ShowFile reset the widgets, fill the model and mirror its entries into the list through
 * FillListWidget. DisplaySelected then shows the selected entry in the image view, the browser or
 * the desktop opener, chosen by the entry's extension. The filling_ flag keeps row changes made by
 * the code from reaching the model again. Geometry and options go to the user settings on resize
 * and close, and are read back once, at the first show.
 */
#include "TDetachedImageForm.h"

#include "AtomicFile.h"
#include "ImageView.h"
#include "ViewerRules.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

namespace pv {

namespace {

// These are the minimum widths of the six status panels, in the order of StatusTexts. The sixth
// panel alone gets a stretch factor and takes the spare width of the bar.
constexpr std::array<int, 6> kPanelWidths = {75, 75, 75, 120, 170, 50};

// A stored value that is missing gives `fallback`; one that is not a whole number gives 0.
int ReadInt(const QSettings& settings, const QString& key, int fallback) {
    if (!settings.contains(key)) return fallback;
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Menu texts indexed by view order 0 to 5, the last being kOrderNone; "&" marks each item's access
// key.
const char* const kOrderTexts[] = {"Scan &Date (Oldest First)",
                                   "Reverse Scan Date (Newest First)",
                                   "&Alphabetic (A-Z)",
                                   "Reverse Alpha&betic (Z-A)",
                                   "&File Type",
                                   "&None (disk order)"};

} // namespace

FileOpener DesktopFileOpener() {
    // The opener answers whether the desktop accepted the file.
    return [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

std::unique_ptr<QSettings> ViewerUserSettings() {
    // Each call makes a fresh INI-format settings object in the user scope; SaveState and
    // RestoreState use the same keys through it.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvek"),
                                       QStringLiteral("VISTRELEX"));
}

TDetachedImageForm::TDetachedImageForm(RequestImageList& list, FileOpener opener, QWidget* parent)
    : QMainWindow(parent), model_(list), opener_(opener ? std::move(opener) : DesktopFileOpener()) {
    setWindowTitle(QStringLiteral("Vistrel Image System"));
    // This window is left out of Qt's quit-on-last-window check, so closing it does not end the
    // application by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The model's list changes leave the window as the ImageListChanged signal; HideAndClear
    // silences this for one clear.
    model_.SetListChanged([this](const QString& ids) { emit ImageListChanged(ids); });

    list_ = new QListWidget;
    list_->setIconSize(QSize(16, 16));
    view_ = new ImageView;
    browser_ = new QTextBrowser;
    // Local files only: a stored page never reaches out to the network.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    auto* stack = new QStackedWidget;
    stack->addWidget(view_);
    stack->addWidget(browser_);
    splitter_ = new QSplitter;
    splitter_->addWidget(list_);
    splitter_->addWidget(stack);
    // The viewing side takes the extra width when the window grows; 220 and 600 are only starting
    // widths.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({220, 600});
    setCentralWidget(splitter_);

    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i] = new QLabel;
        panels_[i]->setMinimumWidth(kPanelWidths[i]);
        statusBar()->addPermanentWidget(panels_[i], i == 5 ? 1 : 0);
    }
    notice_ = new QLabel;
    statusBar()->addWidget(notice_);

    BuildMenus();
    connect(list_, &QListWidget::currentRowChanged, this, &TDetachedImageForm::OnListRowChanged);
    connect(view_, &ImageView::EscapePressed, this, &TDetachedImageForm::HideAndClear);
    // prev_ and next_ exist only after BuildMenus, so this call must follow it. With an empty
    // model both start disabled.
    UpdateNavigation();
}

TDetachedImageForm::~TDetachedImageForm() = default;

void TDetachedImageForm::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open Image File ..."));
    open->setStatusTip(QStringLiteral("Open a new image from the Image library"));
    connect(open, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Image File"));
        if (!path.isEmpty()) ShowFile(path);
    });
    QAction* print = file->addAction(QStringLiteral("Print"));
    print->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    print->setStatusTip(QStringLiteral("Print the current image to the default printer"));
    connect(print, &QAction::triggered, this, [this] {
        if (!view_->HasImage()) return;
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) PrintImage(printer);
    });
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+F4")));
    exit->setStatusTip(QStringLiteral("Close the Vistrel Image Viewer"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* copy = edit->addAction(QStringLiteral("&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &TDetachedImageForm::CopyImage);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    stayOnTopAction_ = options->addAction(QStringLiteral("&Stay On Top"));
    stayOnTopAction_->setCheckable(true);
    connect(stayOnTopAction_, &QAction::toggled, this, [this](bool on) {
        const bool visible = isVisible();
        // Changing a window flag hides a shown window in Qt, so the window is shown again when it
        // was visible before.
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (visible) show();
    });
    negativeAction_ = options->addAction(QStringLiteral("&Negative Image on Print"));
    negativeAction_->setCheckable(true);
    connect(negativeAction_, &QAction::toggled, this, [this](bool on) { negativeOnPrint_ = on; });
    // "Close on Exit" has no behaviour of its own: it shows as a disabled entry.
    options->addAction(QStringLiteral("Close on Exit"))->setEnabled(false);
    localCacheAction_ = options->addAction(QStringLiteral("&Local Cache"));
    localCacheAction_->setCheckable(true);
    connect(localCacheAction_, &QAction::toggled, this, [this](bool on) { localCache_ = on; });
    QMenu* order = options->addMenu(QStringLiteral("&View Order"));
    order->setStatusTip(QStringLiteral("Sorts Image list in a different Order"));
    orderGroup_ = new QActionGroup(this);
    // At most one order is checked, and none may be; CheckedViewOrder then answers -1.
    orderGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int n = 0; n < 6; ++n) {
        QAction* item = order->addAction(QString::fromLatin1(kOrderTexts[n]));
        item->setCheckable(true);
        // The action's data holds its order number, which ApplyViewOrder and CheckedViewOrder
        // compare against.
        item->setData(n);
        orderGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, n] { SetViewOrder(n); });
    }
    officeAction_ = options->addAction(QStringLiteral("Open &MS Office Docs in OFFICE"));
    officeAction_->setCheckable(true);
    // This is connected to triggered rather than toggled, so the setChecked call inside
    // SetOfficeOption does not call it again.
    connect(officeAction_, &QAction::triggered, this, [this](bool on) { SetOfficeOption(on); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    prev_ = view->addAction(style()->standardIcon(QStyle::SP_ArrowLeft), QStringLiteral("&Previous File"));
    prev_->setShortcuts({QKeySequence(Qt::Key_F7), QKeySequence(Qt::Key_Comma)});
    prev_->setToolTip(QStringLiteral("Prev Document"));
    connect(prev_, &QAction::triggered, this, &TDetachedImageForm::PreviousFile);
    next_ = view->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("&Next File"));
    next_->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_Period)});
    next_->setToolTip(QStringLiteral("Next Document"));
    connect(next_, &QAction::triggered, this, &TDetachedImageForm::NextFile);
    view->addSeparator();
    QAction* refresh = view->addAction(QStringLiteral("Refresh"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, this, &TDetachedImageForm::Refresh);

    QToolBar* bar = addToolBar(QStringLiteral("Documents"));
    bar->addAction(prev_);
    bar->addAction(next_);
    bar->addSeparator();
    QAction* zoomIn = bar->addAction(QStringLiteral("Zoom +"));
    // Each step scales by 1.25, so 1.0 becomes 1.25 and then 1.5625. Zoom - divides back by the
    // same factor.
    connect(zoomIn, &QAction::triggered, this, [this] { view_->SetZoom(view_->Zoom() * 1.25); });
    QAction* zoomOut = bar->addAction(QStringLiteral("Zoom -"));
    connect(zoomOut, &QAction::triggered, this, [this] { view_->SetZoom(view_->Zoom() / 1.25); });
    QAction* fit = bar->addAction(QStringLiteral("Fit Width"));
    connect(fit, &QAction::triggered, view_, &ImageView::FitToWidth);
    QAction* turn = bar->addAction(QStringLiteral("Turn 90°"));
    connect(turn, &QAction::triggered, view_, &ImageView::TurnClockwise);
    QAction* pageUp = bar->addAction(QStringLiteral("Page -"));
    connect(pageUp, &QAction::triggered, this, [this] { view_->ShowPage(view_->Page() - 1); });
    QAction* pageDown = bar->addAction(QStringLiteral("Page +"));
    connect(pageDown, &QAction::triggered, this, [this] { view_->ShowPage(view_->Page() + 1); });
    // Checks the menu item of the model's current order; orderGroup_ must already exist here.
    ApplyViewOrder(model_.ViewOrder());
}

QString TDetachedImageForm::ShowReference(const QString& reference) {
    // Kept so Refresh can run the same reference again.
    lastReference_ = reference;
    ClearImages();
    const QString refusal = model_.ShowReference(reference);
    FillListWidget();
    DisplaySelected();
    // The refusal of a refused part is returned even when other parts listed entries.
    return refusal;
}

bool TDetachedImageForm::ShowFile(const QString& path) {
    const QFileInfo info(path);
    ClearImages();
    // Clearing the reference leaves Refresh nothing to repeat after a single file. The time below
    // is written in the form FormatListTime reads, and MakeImageListRecord adds the "/" that
    // absolutePath lacks.
    lastReference_.clear();
    // The file as the only entry, whatever its name.
    model_.ShowEntries({MakeImageListRecord(info.fileName(),
                                            info.lastModified().toString(QStringLiteral("dd/MM/yyyy hh:mm")),
                                            info.absolutePath())});
    FillListWidget();
    return DisplaySelected();
}

void TDetachedImageForm::ClearImages() {
    browser_->clear();
    browser_->hide();
    view_->show();
    view_->Clear();
    // Clearing the list emits currentRowChanged; with filling_ set, OnListRowChanged ignores it.
    filling_ = true;
    list_->clear();
    filling_ = false;
    ClearPanels();
    model_.ClearImages(); // notifies
    UpdateNavigation();
}

void TDetachedImageForm::HideAndClear() {
    hide();
    filling_ = true;
    list_->clear();
    filling_ = false;
    // The model is cleared under a no-op callback so that hiding emits no ImageListChanged; the
    // normal callback is then put back.
    const auto notify = [](const QString&) {};
    model_.SetListChanged(notify);
    model_.ClearImages();
    model_.SetListChanged([this](const QString& ids) { emit ImageListChanged(ids); });
    view_->Clear();
}

void TDetachedImageForm::FillListWidget() {
    filling_ = true;
    list_->clear();
    // The style looks an icon up afresh on every call: two looked up once serve the list.
    const QIcon picture = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon other = style()->standardIcon(QStyle::SP_FileLinkIcon);
    for (const TImageListRecord& r : model_.Entries()) {
        auto* item = new QListWidgetItem(r.Caption, list_);
        const ExtensionLookup kind =
            LookupExtension(r.Ext.isEmpty() ? QFileInfo(r.FileName).suffix() : r.Ext, office_);
        // An extension outside the table has icon -1 and gets no icon. Pictures get the file icon,
        // and every other known kind gets the link icon.
        if (kind.icon >= 0) item->setIcon(kind.kind == FileKind::Picture ? picture : other);
    }
    // Row -1 clears the current row when nothing is selected; filling_ is still set, so the change
    // is not fed back to the model.
    list_->setCurrentRow(model_.Selected());
    filling_ = false;
}

void TDetachedImageForm::FillList(bool selectNext) {
    model_.FillList(selectNext);
    FillListWidget();
    // Only a moved selection needs the viewer redrawn.
    if (selectNext) DisplaySelected();
}

void TDetachedImageForm::OnListRowChanged(int row) {
    // Row changes made by the code, and a row the model already has, are ignored; a user's choice
    // selects and shows the entry.
    if (filling_ || row == model_.Selected()) return;
    model_.Select(row);
    DisplaySelected();
}

bool TDetachedImageForm::ShowImage(int index) {
    // An index outside the list selects nothing, so DisplaySelected clears the panels and answers
    // false.
    model_.Select(index);
    filling_ = true;
    list_->setCurrentRow(model_.Selected());
    filling_ = false;
    return DisplaySelected();
}

void TDetachedImageForm::NextFile() {
    // The model answers false at either end, and then nothing is redrawn.
    if (model_.NextFile()) ShowImage(model_.Selected());
}

void TDetachedImageForm::PreviousFile() {
    if (model_.PreviousFile()) ShowImage(model_.Selected());
}

void TDetachedImageForm::Refresh() {
    if (!lastReference_.isEmpty()) ShowReference(lastReference_);
}

void TDetachedImageForm::ShowInBrowser(const QString& html) {
    view_->hide();
    browser_->show();
    browser_->setHtml(html);
}

void TDetachedImageForm::OpenExternally(const QString& path) {
    opener_(path);
    // The page is shown whatever the opener answers.
    ShowInBrowser(ExternalPage(path));
}

bool TDetachedImageForm::DisplaySelected() {
    memoryCopy_.clear();
    notice_->clear();
    // Every return must restore the override cursor. The fail lambda does it on the error paths,
    // and the last lines do it on the rest.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto fail = [this] {
        list_->update();
        ClearPanels();
        QApplication::restoreOverrideCursor();
        UpdateNavigation();
        return false;
    };
    const TImageListRecord* entry = model_.SelectedEntry();
    if (!entry) return fail();
    const QString path = entry->Folder + entry->FileName;
    // A name without an extension gives ".", which the table does not know.
    const QString ext = QLatin1Char('.') + entry->TypeExt.toLower();
    const ExtensionLookup kind = LookupExtension(ext, office_);
    if (localCache_) {
        QString error;
        // With the local cache, the whole file is read first and the viewers work on this copy; a
        // failed read shows its error in the notice.
        const std::optional<QByteArray> bytes = ReadFileBytes(path, &error);
        if (!bytes) {
            notice_->setText(error);
            return fail();
        }
        memoryCopy_ = *bytes;
    }
    QString error;
    // Picture kinds load page 0 into the image view, from the cached bytes or from disk.
    if (ext == QLatin1String(".tif") || kind.kind == FileKind::Picture) {
        browser_->hide();
        view_->show();
        const bool loaded = localCache_ ? view_->LoadData(memoryCopy_, &error) : view_->Load(path, 0, &error);
        if (!loaded) {
            notice_->setText(error);
            return fail();
        }
    } else if (!kind.known) {
        // A file of a kind the viewer does not know is never handed to whatever program the
        // desktop binds to its extension.
        view_->Clear();
        ShowInBrowser(
            QStringLiteral("<html><body><p>The file \"%1\" is of a type this viewer does not show or open."
                           "</p></body></html>")
                .arg(entry->FileName.toHtmlEscaped()));
        notice_->setText(QStringLiteral("File type \"%1\" is not known: not opened").arg(ext));
    } else if (kind.kind == FileKind::Document &&
               (ext == QLatin1String(".html") || ext == QLatin1String(".htm"))) {
        view_->Clear();
        view_->hide();
        browser_->show();
        // With the cache, the page is read as UTF-8 text from memory; without it, the browser
        // loads the file itself.
        if (localCache_)
            browser_->setHtml(QString::fromUtf8(memoryCopy_));
        else
            browser_->setSource(QUrl::fromLocalFile(path));
    } else {
        // What the text browser cannot show (PDF, office files, sound and video, and the
        // external kind) opens in the desktop's program; the view says so.
        view_->Clear();
        OpenExternally(path);
    }

    // The six texts go into the panels by index; the unknown-kind path also reaches here, fills
    // them and answers true.
    const auto texts = model_.StatusTexts();
    for (std::size_t i = 0; i < panels_.size(); ++i)
        panels_[i]->setText(texts[i]);
    UpdateNavigation();
    QApplication::restoreOverrideCursor();
    return true;
}

void TDetachedImageForm::ClearPanels() {
    for (QLabel* panel : panels_)
        panel->clear();
}

void TDetachedImageForm::UpdateNavigation() {
    // Both actions stay disabled while the list has fewer than two entries.
    prev_->setEnabled(model_.CanGoPrevious());
    next_->setEnabled(model_.CanGoNext());
}

void TDetachedImageForm::SetViewOrder(int order) {
    ApplyViewOrder(order);
    // This re-sorts without moving the selection: the selected caption stays selected, and since
    // the shown entry is the same, nothing is redrawn.
    model_.FillList(false);
    FillListWidget();
    UpdateNavigation();
}

void TDetachedImageForm::ApplyViewOrder(int order) {
    model_.ApplyViewOrder(order);
    // Syncs the menu so only the item of this order is checked; an order outside 0..5 leaves all
    // items unchecked.
    for (QAction* item : orderGroup_->actions())
        item->setChecked(item->data().toInt() == order);
}

int TDetachedImageForm::CheckedViewOrder() const {
    QAction* checked = orderGroup_->checkedAction();
    return checked ? checked->data().toInt() : -1;
}

void TDetachedImageForm::SetOfficeOption(bool on) {
    // The desktop decides how office files open; the option only says whether the viewer
    // hands them over (kind 3) or shows them as documents.
    office_ = on;
    officeAction_->setChecked(on);
}

void TDetachedImageForm::SetLocalCache(bool on) {
    // setChecked fires toggled, which sets localCache_ too. The direct assignment also covers the
    // case where the check state did not change and no signal came.
    localCacheAction_->setChecked(on);
    localCache_ = on;
}

void TDetachedImageForm::SetNegativeOnPrint(bool on) {
    negativeAction_->setChecked(on);
    negativeOnPrint_ = on;
}

std::array<QString, 6> TDetachedImageForm::PanelTexts() const {
    std::array<QString, 6> texts;
    for (std::size_t i = 0; i < panels_.size(); ++i)
        texts[i] = panels_[i]->text();
    return texts;
}

QString TDetachedImageForm::Notice() const {
    return notice_->text();
}

bool TDetachedImageForm::PreviousEnabled() const {
    return prev_->isEnabled();
}

bool TDetachedImageForm::NextEnabled() const {
    return next_->isEnabled();
}

bool TDetachedImageForm::PrintImage(QPrinter& printer) {
    if (!view_->HasImage()) return false;
    // The printed copy is made from the shown image; the shown one is never changed.
    QImage image = view_->DisplayedImage().convertToFormat(QImage::Format_RGB32);
    if (negativeOnPrint_) image.invertPixels();
    // The image is scaled by PrintSize into the printable area at the printer's resolution and
    // drawn from its top-left corner.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSize size = PrintSize(image.size(), page.size());
    QPainter painter;
    // A printer that cannot be opened answers false before anything is drawn.
    if (!painter.begin(&printer)) return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return painter.end();
}

void TDetachedImageForm::CopyImage() {
    if (!view_->HasImage()) return;
    // copy() hands the clipboard a detached image rather than one sharing the view's data.
    QApplication::clipboard()->setImage(view_->DisplayedImage().copy());
}

void TDetachedImageForm::RestoreState() {
    if (restoring_) return;
    // restoring_ keeps resizeEvent from saving a half-restored geometry and stops a nested call.
    restoring_ = true;
    const auto settings = ViewerUserSettings();
    // A missing left or top keeps the current position, and a missing width or height reads 0. The
    // rectangle then goes to FitToWorkArea with the screen's available area, or 1024 by 768 when
    // no screen is known.
    const QRect saved(ReadInt(*settings, QStringLiteral("DetachedFormLeft"), x()),
                      ReadInt(*settings, QStringLiteral("DetachedFormTop"), y()),
                      ReadInt(*settings, QStringLiteral("DetachedFormWidth"), 0),
                      ReadInt(*settings, QStringLiteral("DetachedFormHieght"), 0));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect fitted = FitToWorkArea(saved, area);
    move(fitted.topLeft());
    resize(fitted.size());
    restoring_ = false;
    SetLocalCache(ReadInt(*settings, QStringLiteral("DetachedFormLocalCache"), 0) == 1);
    // Sets the order and the menu check only; the list is sorted by it at the next FillList.
    ApplyViewOrder(ReadInt(*settings, QStringLiteral("DetachedFormSortOrder"), 0));
    SetOfficeOption(ReadInt(*settings, QStringLiteral("DetachedFormOfficeOption"), 0) == 1);
    const int listWidth = ReadInt(*settings, QStringLiteral("DetachedFormListWidth"), list_->width());
    // Example: a window 900 wide with a list width of 250 gives sizes 250 and 650, while a list
    // width of 850 gives 850 and 100.
    if (listWidth > 0) splitter_->setSizes({listWidth, std::max(100, width() - listWidth)});
}

void TDetachedImageForm::SaveState() {
    // A minimized window's geometry is not stored, so the last normal one stays.
    if (isMinimized()) return;
    const auto settings = ViewerUserSettings();
    // These keys must match RestoreState's exactly, spelling included.
    settings->setValue(QStringLiteral("DetachedFormTop"), y());
    settings->setValue(QStringLiteral("DetachedFormLeft"), x());
    settings->setValue(QStringLiteral("DetachedFormWidth"), width());
    settings->setValue(QStringLiteral("DetachedFormHieght"), height());
    settings->setValue(QStringLiteral("DetachedFormSortOrder"), model_.ViewOrder());
    settings->setValue(QStringLiteral("DetachedFormListWidth"), splitter_->sizes().value(0));
    settings->setValue(QStringLiteral("DetachedFormLocalCache"), localCache_ ? 1 : 0);
    settings->setValue(QStringLiteral("DetachedFormOfficeOption"), office_ ? 1 : 0);
    // sync writes the file now rather than when the settings object goes away.
    settings->sync();
}

void TDetachedImageForm::closeEvent(QCloseEvent* event) {
    SaveState();
    hide();
    event->accept();
}

void TDetachedImageForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Each resize saves, except during RestoreState and before the first show, when the geometry
    // is not yet the user's.
    if (!restoring_ && !firstShowPending_) SaveState();
}

void TDetachedImageForm::moveEvent(QMoveEvent* event) {
    // Moving alone saves nothing; the position is stored at the next resize or close.
    QMainWindow::moveEvent(event);
}

void TDetachedImageForm::showEvent(QShowEvent* event) {
    if (firstShowPending_) {
        firstShowPending_ = false;
        // The saved state is read once, on the first show, before the base class handles the
        // event.
        RestoreState();
    }
    QMainWindow::showEvent(event);
}

} // namespace pv
