#include "platform/ui/FontFit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace tesslane {

namespace {

// A line edit keeps one pixel above and one below its line of text.
constexpr int kEditTextMargins = 2;
// The steps in which the factor grows, and how far it may; past that a text may be cut.
constexpr double kStep = 1.0 / 64;
constexpr double kLargest = 8.0;

bool Within(QSize needed, QSize room) {
    return needed.width() <= room.width() && needed.height() <= room.height();
}

bool ButtonFits(const QPushButton& button, QSize size) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect = QRect(QPoint(), size);
    option.text = button.text();
    if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    const QRect contents =
        button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return Within(button.fontMetrics().size(Qt::TextShowMnemonic, button.text()), contents.size());
}

bool LineEditFits(const QLineEdit& edit, QSize size) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = QRect(QPoint(), size);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit) -
        edit.textMargins();
    return edit.fontMetrics().height() + kEditTextMargins <= contents.height();
}

bool ComboBoxFits(const QComboBox& box, QSize size) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.rect = QRect(QPoint(), size);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, &box);
    return box.fontMetrics().height() + kEditTextMargins <= field.height();
}

bool LabelFits(const QLabel& label, QSize size) {
    if (label.text().isEmpty()) return true;
    if (label.wordWrap()) return label.heightForWidth(size.width()) <= size.height();
    return Within(label.sizeHint(), size);
}

// Whether the control shows its text whole at that size; a control without text always does.
bool TextFits(const QWidget& control, QSize size) {
    if (const auto* button = qobject_cast<const QPushButton*>(&control))
        return ButtonFits(*button, size);
    if (const auto* edit = qobject_cast<const QLineEdit*>(&control))
        return LineEditFits(*edit, size);
    if (const auto* box = qobject_cast<const QComboBox*>(&control)) return ComboBoxFits(*box, size);
    if (const auto* label = qobject_cast<const QLabel*>(&control)) return LabelFits(*label, size);
    return true;
}

}  // namespace

void TFontFit::Place(QWidget* control, QRect designed) {
    places_.push_back({control, designed, nullptr});
}

void TFontFit::Label(QLabel* label, QRect room) { places_.push_back({label, room, label}); }

void TFontFit::Require(std::function<bool(double)> fits) { conditions_.push_back(std::move(fits)); }

bool TFontFit::Fits(double factor) const {
    for (const TPlace& p : places_)
        if (!TextFits(*p.control, Scaled(p.designed, factor).size())) return false;
    for (const auto& fits : conditions_)
        if (!fits(factor)) return false;
    return true;
}

double TFontFit::Apply(const QWidget& window) {
    constexpr double kUsualDpi = 96.0;
    double factor = std::ceil(std::max(1.0, window.logicalDpiY() / kUsualDpi) / kStep) * kStep;
    while (!Fits(factor) && factor < kLargest) factor += kStep;
    for (const TPlace& p : places_) {
        const QRect place = Scaled(p.designed, factor);
        if (p.sizedToText != nullptr) {
            p.sizedToText->move(place.topLeft());
            p.sizedToText->adjustSize();
        } else {
            p.control->setGeometry(place);
        }
    }
    return factor;
}

int TFontFit::Scaled(int length, double factor) {
    return static_cast<int>(std::lround(length * factor));
}

QSize TFontFit::Scaled(QSize size, double factor) {
    return {Scaled(size.width(), factor), Scaled(size.height(), factor)};
}

QRect TFontFit::Scaled(QRect rect, double factor) {
    const int left = Scaled(rect.x(), factor);
    const int top = Scaled(rect.y(), factor);
    return {left, top, Scaled(rect.x() + rect.width(), factor) - left,
            Scaled(rect.y() + rect.height(), factor) - top};
}

}  // namespace tesslane
