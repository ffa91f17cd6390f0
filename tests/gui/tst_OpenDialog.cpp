/*
 * Drives a modal file dialog from inside its own event loop. Execute blocks until the dialog
 * closes, so a test first arms a timer through WhenOpen and then calls Execute; the timer's
 * callback reads the open QFileDialog and accepts or rejects it. The answer comes back as an
 * optional, empty when the dialog was cancelled.
 */
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>

#include "platform/ui/QtOpenDialog.h"

using namespace tesslane;

namespace {

// Runs `act` on the file dialog once it is open in its modal loop.
void WhenOpen(std::function<void(QFileDialog&)> act) {
    auto* poll = new QTimer;  // deleted below, once it has acted
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // A tick that comes before the dialog is modal gets null here and leaves the timer running
        // for another try 10 ms later.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // Stopped before act runs, so that events handled inside act cannot bring a second tick.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start(10);
}

}  // namespace

class TestOpenDialog : public QObject {
    Q_OBJECT
  private slots:
    void pickedFileAndLastOneKept();
    void cancelGivesNothing();
};

void TestOpenDialog::pickedFileAndLastOneKept() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ding.wav"));
    QFile(file).open(QIODevice::WriteOnly);
    QWidget owner;
    TQtOpenDialog dialog(&owner);

    QString title;
    QStringList filters;
    bool existingOnly = false;
    WhenOpen([&](QFileDialog& d) {
        title = d.windowTitle();
        filters = d.nameFilters();
        existingOnly = d.fileMode() == QFileDialog::ExistingFile;
        d.selectFile(file);
        // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's override.
        static_cast<QDialog&>(d).accept();  // as its Open button does
    });
    QCOMPARE(dialog.Execute(QStringLiteral("Wav Files (*.wav)|*.wav|All Files (*.*)|*.*")),
             std::optional<QString>(file));
    QCOMPARE(title, QStringLiteral("Select File:"));
    // The pairs split at | become Qt name filters, and *.* becomes *, which also matches names
    // without a dot.
    QCOMPARE(filters,
             QStringList({QStringLiteral("Wav Files (*.wav)"), QStringLiteral("All Files (*)")}));
    QVERIFY(existingOnly);

    // The next opening starts from the file picked last.
    QStringList selected;
    WhenOpen([&](QFileDialog& d) {
        selected = d.selectedFiles();
        d.reject();
    });
    QCOMPARE(dialog.Execute(QStringLiteral("Text Files (*.txt)|*.txt")), std::nullopt);
    QCOMPARE(selected, QStringList(file));
}

void TestOpenDialog::cancelGivesNothing() {
    QWidget owner;
    TQtOpenDialog dialog(&owner);
    WhenOpen([](QFileDialog& d) { d.reject(); });
    QCOMPARE(dialog.Execute(QStringLiteral("Text Files (*.txt)|*.txt")), std::nullopt);
}

QTEST_MAIN(TestOpenDialog)
#include "tst_OpenDialog.moc"
