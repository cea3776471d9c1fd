#pragma once
// `barprobe --cli [options] FILE...`: the barcode check of every page of each file, without a
// window, as report text or one JSON object per page.

#include <QStringList>

#include <iosfwd>

namespace pv {

// arguments are the program's arguments without the program name. Returns the exit status:
// 0 when every file could be read, 2 after a clear error on `err` otherwise.
int RunBarprobeCli(const QStringList& arguments, std::ostream& out, std::ostream& err);

} // namespace pv
