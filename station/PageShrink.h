#pragma once
// Reducing a black-and-white page for the screen. Each screen pixel becomes the share of ink
// in the block of page pixels it covers, as grey, so a reduced page of text stays readable.
// It works on the bits themselves and looks only at bytes that hold ink, which on a paper
// form is a small part of the page: a 300-dpi A4 page shrinks in a few milliseconds, where
// a general smooth scaling first widens every pixel to 32 bits.
#include <QImage>
#include <QSize>

namespace pv {

// `page` in a 1-bit format (other formats are converted first), reduced to `size` (each side
// at most the page's and at least 1) as Format_Grayscale8. A null page gives a null image.
QImage ShrinkMonoToGrey(const QImage& page, QSize size);

} // namespace pv
