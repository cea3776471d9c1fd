#pragma once
// Quoting of one value for the comma-separated text of query results.

#include <QString>

namespace pv {

// Puts `text` in double quotes with every double quote doubled. A carriage return followed
// by a line feed becomes the line feed alone and a carriage return on its own becomes a line
// feed, so that a quoted value never holds the CR LF that separates rows.
QString CSVQuote(const QString& text);

} // namespace pv
