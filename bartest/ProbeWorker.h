#pragma once
// The check of a barprobe run on a thread of its own, so that the window stays alive: the
// same runner as the command-line mode, reporting through queued signals page by page. One
// worker, and with it one barcode check, lives as long as the window, so "Compare Document
// with Previous" reaches back into the file checked before.

#include <QImage>
#include <QObject>
#include <QStringList>

#include <atomic>

#include "BarcodeCheck.h"

namespace pv {

class TProbeWorker : public QObject {
    Q_OBJECT
public:
    TProbeWorker() : check_(TCheckSettings{}) {}

    // Checks the files in order with the settings given; call it on the worker's thread.
    void Run(const QStringList& files, const TCheckSettings& settings);
    // Any thread: the run ends after the page being checked.
    void RequestStop() noexcept { stop_ = true; }

signals:
    void FileStarted(const QString& file);
    // Page `page` of `count`, as the engine reads it, before its check starts.
    void PageStarted(int page, int count, const QImage& picture);
    // Report text to append: a file's name line, a page's report, the end line, or one error
    // line for a file or page that could not be read.
    void TextReady(const QString& text);
    void RunFinished();

private:
    TBarcodeCheck check_;
    std::atomic<bool> stop_{false};
};

} // namespace pv
