#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace tesslane {

// A multi-line text field that holds at most a given number of characters (a line break counts
// as one) and tells its lines as it shows them: a long line wrapped at the field's width is
// several lines.
class TMessageField : public QPlainTextEdit {
    Q_OBJECT
  public:
    TMessageField(int maxLength, QWidget* parent = nullptr);

    int MaxLength() const { return maxLength_; }
    QStringList DisplayedLines() const;

  private:
    void NoteChange(int position, int removed, int added);
    void CutOverflow();

    int maxLength_;
    int insertStart_ = 0;
    int insertEnd_ = 0;
    bool cutting_ = false;
};

}  // namespace tesslane
