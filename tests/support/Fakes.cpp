/*
 * Every box is recorded first and then held in Open(), which runs the test's callback, the pending
 * events and a timed nested loop in that order before the caller gets control back.
 */
#include "support/Fakes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace tesslane::test {

void TFakeMessageBoxes::Open(const Box& box) {
    boxes_.push_back(box);
    if (whileOpen_) whileOpen_(box);
    for (int i = 0; i < pendingPasses_; ++i) QCoreApplication::processEvents();
    if (keepOpenMs_ > 0) {
        QEventLoop loop;
        QTimer::singleShot(keepOpenMs_, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void TFakeMessageBoxes::ShowMessage(const QString& text) {
    Open({QStringLiteral("message"), QStringLiteral("Tesslane"), text});
}

bool TFakeMessageBoxes::AskYesNo(const QString& caption, const QString& text) {
    Open({QStringLiteral("question"), caption, text});
    // Looked at only after Open() returns, so an answer queued by the callback or by an event
    // handled meanwhile still counts for this question.
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.erase(answers_.begin());
    return yes;
}

void TFakeMessageBoxes::ShowError(const QString& caption, const QString& text) {
    Open({QStringLiteral("error"), caption, text});
}

QStringList TFakeMessageBoxes::Texts() const {
    QStringList texts;
    for (const Box& b : boxes_) texts << b.text;
    return texts;
}

}  // namespace tesslane::test
