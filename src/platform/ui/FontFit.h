#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QLabel;
class QWidget;

namespace tesslane {

// Puts a window's controls at the fixed places they were drawn for at the desktop's usual font,
// 96 dots per inch, and scales every place and size (and the window) with a larger font: by as
// much as the font's resolution grew, so a text set later (a status, a step) fits as it would at
// the usual size, and further if a text would still be cut where it is drawn. At the usual font
// nothing moves.
class TFontFit {
  public:
    // A control at a fixed place. A button, line edit, combo box or label must show its text
    // there; a word-wrapped label all of its lines.
    void Place(QWidget* control, QRect designed);
    // A label as large as its text, with its top left at the room's; the text must fit the room.
    void Label(QLabel* label, QRect room);
    // A further condition on the factor, for a text that is not a control's own (a table's rows).
    void Require(std::function<bool(double factor)> fits);
    // Finds the factor for the window's font resolution, puts every control in its place and
    // returns the factor.
    double Apply(const QWidget& window);

    // Lengths and places scaled by `factor`. A place's edges are rounded, not its size, so
    // controls that met still meet.
    static int Scaled(int length, double factor);
    static QSize Scaled(QSize size, double factor);
    static QRect Scaled(QRect rect, double factor);

  private:
    struct TPlace {
        QWidget* control;
        QRect designed;
        QLabel* sizedToText;  // set: the control is this label, and `designed` its room
    };
    bool Fits(double factor) const;

    std::vector<TPlace> places_;
    std::vector<std::function<bool(double)>> conditions_;
};

}  // namespace tesslane
