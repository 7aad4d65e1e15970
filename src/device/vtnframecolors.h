#pragma once

#include <QColor>
#include <QImage>
#include <QVector>

class VTNFrame;

// How sensor frames are coloured, wherever they are drawn (the frame view,
// the command line's pictures): a cell value v of 0-255 is looked up in a
// table of 256 colours of one of three schemes:
//   0 "WHITE": gray 255 - v (light background),
//   1 "BLACK": gray v,
//   2 "#78dc46": hue (v > 100 ? 0 : 100 - v), saturation 170, value 150
//     (green at 0, through yellow, to red at 100 and above).
//
// Cells wider than one byte keep their whole value in the frame; for
// colouring, values are shifted right by the smallest number of bits that
// brings the largest value seen into 0-255. A frame whose values all fit a
// byte is coloured exactly like a one-byte frame; the shift is kept by the
// caller (it only grows while the format stays), so that the colours of a
// live picture do not jump when a finger comes and goes.
namespace VTNFrameColors {

enum Scheme { White = 0, Black = 1, Heat = 2 };
constexpr int kSchemes = 3;

QColor heatColor(int value);
// The 256 colours of `scheme` (others fall back to Heat), opaque.
const QVector<QRgb>& table(int scheme);

// The smallest shift that brings `maxValue` into 0-255.
int shiftFor(quint32 maxValue);

// Every cell of the frame as an 8-bit grayscale image (Format_Grayscale8)
// or a 16-bit one (Format_Grayscale16, values above
// 65535 saturated) when its cells are wider than a byte.
QImage frameImage(const VTNFrame& frame);
// The 8-bit values of `image` (either format) from column `firstColumn` on;
// `shift` is raised as needed for 16-bit images (null: per image).
QImage eightBit(const QImage& image, int firstColumn, int* shift = nullptr);
// An 8-bit image coloured through the scheme's table (Format_RGB32).
QImage colored(const QImage& eightBitImage, int scheme);

} // namespace VTNFrameColors
