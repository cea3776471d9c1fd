#pragma once
// The station with its window: the start-up checks with their boxes, the setup applied
// to TMainForm, the single-instance answer that raises it, and the message loop.
#include <QStringList>

namespace pv {

// `arguments` without the program name; a QApplication exists. "--screenshot FILE" saves
// the window after the first Timer1 tick and closes it.
int RunStationWindow(const QStringList& arguments);

} // namespace pv
