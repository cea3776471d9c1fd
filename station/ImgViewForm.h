#pragma once
// TImgViewForm: the window "PageVane Image" that shows one image file in the station's page
// view with the full page tool bar, and offers "&Duplicate with New ID" for the shown page.
#include "PageView.h"

#include <QMainWindow>

#include <functional>

class QAction;

namespace pv {

class TImgViewForm : public QMainWindow {
    Q_OBJECT
public:
    // Makes a copy of the shown page under a new reference number: the number typed, the
    // file's information (resolutions included) and the page shown (from 0).
    using DuplicateImageFn = std::function<void(const QString& newId, const TImageFormatInfo& info, int page,
                                                const QString& path)>;
    // Asks for the new reference number; empty when the user gave none.
    using AskNewIdFn = std::function<QString(QWidget* parent)>;

    explicit TImgViewForm(QWidget* parent = nullptr);

    // Shows page 1 of `file`, fitted to the width, with "&Duplicate with New ID" enabled only
    // when a DuplicateImage callback is set. A file that cannot be shown leaves the window
    // as it was and gives false, with the reason in LastError().
    bool ShowImageFile(const QString& file);
    const QString& LastError() const { return lastError_; }

    DuplicateImageFn DuplicateImage;
    // The input box "Duplicate an Image"; replaceable for the tests.
    AskNewIdFn AskNewId;

    PageView* View() const { return view_; }
    QAction* DuplicateAction() const { return duplicate_; }
    // "&Duplicate with New ID": ask for the number and hand it on.
    void DuplicateWithNewId();

private:
    PageView* view_;
    QAction* duplicate_;
    QString lastError_;
};

} // namespace pv
