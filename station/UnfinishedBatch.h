#pragma once
// The record of a batch that decoding did not finish: the pages that landed in neither the
// Decoded nor the Problems Directory. It lies beside the batch file, named like it with
// ".undecoded" appended ("tkimageset.tif.undecoded"), and holds one line per page, the page
// number counted from 1 in decimal, in ascending order, each ended by CR LF (LF is read too;
// blank lines are skipped). It is written atomically (temporary file, flush, rename) and
// removed once every page has landed.
//
// While it exists the batch file stays: decoding the batch again takes only the recorded
// pages, and whoever would put a new batch in its place (the scan, the intake) moves the
// old batch and its record aside instead of replacing them.
#include <QString>

#include <optional>
#include <vector>

namespace pv {

// The record's path for a batch file.
QString UnfinishedBatchRecord(const QString& batchFile);

// True when the batch has a record (decoding did not finish it).
bool IsUnfinishedBatch(const QString& batchFile);

// The recorded pages (from 1), or nullopt when there is no record. A record that cannot be
// read or holds anything but page numbers gives nullopt with `error` set: the caller then
// decodes no page of the batch rather than the wrong ones.
std::optional<std::vector<int>> ReadUnfinishedPages(const QString& batchFile, QString* error = nullptr);

// Records `pages` (from 1) for the batch, replacing an older record; an empty list removes the
// record. An empty text on success, else why it failed.
QString WriteUnfinishedPages(const QString& batchFile, std::vector<int> pages);

} // namespace pv
