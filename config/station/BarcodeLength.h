#pragma once
// The length rule of a barcode typed by the operator: its number of characters must lie
// within the Digits Range (record 13, both ends inclusive), unless an exact "length=" rule of
// the entity patterns (record 23) accepted it.
#include <QString>

namespace pv {

struct setupinformation;

// True when the entity patterns (entries separated by ";", blanks ignored) hold a rule
// "length=n" (any letter case) whose n is the length of `text`.
bool ExactLengthRuleAccepts(const QString& entityPatterns, const QString& text);

// "Barcode Length (" + length + ") Incorrect (" + minimum + " - " + maximum + ")" when the
// length of `text` lies outside the Digits Range, else an empty text.
QString BarcodeLengthMessage(const QString& text, const setupinformation& setup);

// The check as a whole: a text the entity patterns refuse (`acceptedByPatterns` false while
// record 23 is set), or without patterns a text that is not a whole number, is not checked
// (empty answer); a text an exact "length=" rule accepted is not checked further; otherwise
// BarcodeLengthMessage.
QString CheckBarcodeLength(const QString& text, const setupinformation& setup, bool acceptedByPatterns);

} // namespace pv
