#pragma once

#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace tesslane::test {

// Types text into the widget a character at a time, as a keyboard with those characters would;
// unlike QTest::keyClicks, also characters outside Latin-1 and beyond the 16-bit range.
inline void TypeText(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        if (character.size() == 1 && character[0].unicode() < 0x80) {
            QTest::keyClick(widget, character[0].toLatin1());
            continue;
        }
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

}  // namespace tesslane::test
