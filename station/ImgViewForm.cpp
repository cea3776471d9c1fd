/*
 * Shows one image file in a PageView that supplies the scroll bars and tool bar, and passes a
 * duplicate request on to the DuplicateImage callback with the number that AskNewId returns. The
 * action's enabled state is only refreshed in ShowImageFile, so a callback set later takes effect
 * when the next file is shown.
 */
#include "ImgViewForm.h"

#include <QInputDialog>
#include <QMenuBar>
#include <QToolBar>

namespace pv {

TImgViewForm::TImgViewForm(QWidget* parent) : QMainWindow(parent), view_(new PageView(this)) {
    setObjectName(QStringLiteral("ImgViewForm"));
    setWindowTitle(QStringLiteral("PageVane Image"));
    resize(700, 900);
    view_->SetScrollBarsShown(true);
    setCentralWidget(view_);
    addToolBar(Qt::TopToolBarArea, view_->CreateToolBar(true, this));
    QMenu* image = menuBar()->addMenu(QStringLiteral("&Image"));
    duplicate_ = image->addAction(QStringLiteral("&Duplicate with New ID"));
    duplicate_->setEnabled(false);
    connect(duplicate_, &QAction::triggered, this, &TImgViewForm::DuplicateWithNewId);
    AskNewId = [](QWidget* owner) {
        return QInputDialog::getText(owner, QStringLiteral("Duplicate an Image"),
                                     QStringLiteral("Please Enter a new Reference Number"));
    };
}

bool TImgViewForm::ShowImageFile(const QString& file) {
    // The action is enabled before loading, so it follows the callback even when the load fails.
    duplicate_->setEnabled(static_cast<bool>(DuplicateImage));
    lastError_.clear();
    // Page 0 is the file's first page; LoadFile writes its reason into lastError_.
    if (!view_->LoadFile(file, 0, &lastError_)) return false;
    if (const std::optional<QString> error = view_->FitWidth()) {
        lastError_ = *error;
        return false;
    }
    return true;
}

void TImgViewForm::DuplicateWithNewId() {
    // Does nothing without a callback or a loaded image.
    if (!DuplicateImage || !view_->Model().HasImage()) return;
    // A missing AskNewId counts as a cancelled box, and input of spaces only trims to empty and
    // also cancels.
    const QString id = AskNewId ? AskNewId(this).trimmed() : QString();
    if (id.isEmpty()) return;
    DuplicateImage(id, view_->Info(), view_->Model().Page(), view_->FilePath());
}

} // namespace pv
