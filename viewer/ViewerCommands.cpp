/*
 * Turns requests from the bus, from macros and from the main window into actions on the one
 * TDetachedImageForm. It keeps the search field, the image-ID text and the red flag. Each setter
 * emits its change signal only when the value really differs, so writing the same text twice sends
 * no second announcement. The window's own list changes also reach the image-ID text through
 * SetImageIds.
 */
#include "ViewerCommands.h"

#include <QListWidget>

namespace pv {

ViewerCommands::ViewerCommands(TDetachedImageForm& window, QObject* parent)
    : QObject(parent), window_(window) {
    connect(&window_, &TDetachedImageForm::ImageListChanged, this, &ViewerCommands::SetImageIds);
}

void ViewerCommands::SetSearchField(const QString& text) {
    if (text == searchField_) return;
    searchField_ = text;
    emit SearchFieldChanged(text);
}

void ViewerCommands::SetImageIds(const QString& ids) {
    if (ids == imageIds_) return;
    imageIds_ = ids;
    emit ImageIdsChanged(ids);
}

void ViewerCommands::SetRed(bool red) {
    if (red == red_) return;
    red_ = red;
    emit SearchFieldRedChanged(red);
}

// First clears red, then runs the hook so its side effects land before the field is read. An empty
// trimmed field returns at once without touching the window. If the lookup leaves the model empty,
// the field turns red and the window stays hidden. Otherwise the saved window state is restored on
// the first successful show only, and the window is shown and raised.
QString ViewerCommands::ShowImages() {
    SetRed(false);
    if (beforeShow_) beforeShow_();
    const QString reference = searchField_.trimmed();
    if (reference.isEmpty()) return {};
    const QString refusal = window_.ShowReference(reference);
    if (window_.Model().Count() == 0) {
        SetRed(true);
        return refusal;
    }
    if (!windowShownOnce_) {
        windowShownOnce_ = true;
        window_.RestoreState();
    }
    window_.show();
    window_.raise();
    return refusal;
}

QString ViewerCommands::Search(const QString& reference) {
    if (!reference.isEmpty()) SetSearchField(reference);
    return ShowImages();
}

void ViewerCommands::ShowImage(const QString& reference) {
    const int index = window_.Model().FindImage(reference);
    window_.show();
    window_.ShowImage(index);
}

void ViewerCommands::Reset() {
    window_.ClearImages();
}

void ViewerCommands::List() {
    SetImageIds(window_.Model().ImageIds());
}

void ViewerCommands::Hide() {
    window_.hide();
}

// Lines run in order. Unknown commands are skipped silently, and a later refused SEARCH overwrites
// an earlier reason, so only the last refusal is answered. For example, "SEARCH 12\nLIST" searches
// and then republishes the IDs.
QString ViewerCommands::Execute(const QString& macros) {
    QString refusal;
    for (const ViewerMacro& macro : ParseMacros(macros)) {
        if (macro.command == QLatin1String("SEARCH")) {
            const QString why = Search(macro.argument);
            if (!why.isEmpty()) refusal = why;
        } else if (macro.command == QLatin1String("SHOW")) {
            if (!macro.argument.isEmpty()) ShowImage(macro.argument);
        } else if (macro.command == QLatin1String("RESET")) {
            Reset();
        } else if (macro.command == QLatin1String("LIST")) {
            List();
        } else if (macro.command == QLatin1String("HIDE")) {
            Hide();
        } else if (macro.command == QLatin1String("VIEWORDER")) {
            window_.ApplyViewOrder(ViewOrderFromText(macro.argument));
        }
    }
    return refusal;
}

} // namespace pv
