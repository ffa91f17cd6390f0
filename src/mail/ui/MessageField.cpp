#include "mail/ui/MessageField.h"

#include <QAbstractTextDocumentLayout>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

namespace tesslane {

TMessageField::TMessageField(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), maxLength_(maxLength) {
    // The document may not be edited while it reports where a change happened; the cut waits
    // for the report that the change is complete.
    connect(document(), &QTextDocument::contentsChange, this, &TMessageField::NoteChange);
    connect(document(), &QTextDocument::contentsChanged, this, &TMessageField::CutOverflow);
}

void TMessageField::NoteChange(int position, int /*removed*/, int added) {
    insertStart_ = position;
    insertEnd_ = position + added;
}

void TMessageField::CutOverflow() {
    if (cutting_) return;
    const int length = document()->characterCount() - 1;
    const int excess = length - maxLength_;
    // The reported range may reach over the document's closing separator.
    const int end = std::min(insertEnd_, length);
    if (excess <= 0 || end <= insertStart_) return;
    // Typing beyond the limit adds nothing; a paste keeps what fits.
    const QScopedValueRollback<bool> guard(cutting_, true);
    const int cut = std::min(excess, end - insertStart_);
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    cursor.setPosition(end - cut);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

QStringList TMessageField::DisplayedLines() const {
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Asking for a block's extent lays it out if it has not been yet.
        document()->documentLayout()->blockBoundingRect(block);
        const QString text = block.text();
        const QTextLayout* layout = block.layout();
        if (layout == nullptr || layout->lineCount() == 0) {
            lines.append(text);
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString shown = text.mid(line.textStart(), line.textLength());
            // A line break typed with Shift+Enter ends its line; it is not part of the text.
            if (shown.endsWith(QChar::LineSeparator)) shown.chop(1);
            lines.append(shown);
        }
    }
    return lines;
}

}  // namespace tesslane
