#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "shell/ui/AboutBox.h"
#include "support/MainFormFixture.h"

// Run three times by the suite: at the usual 96 dots per inch and with the font at 144 and 192
// (QT_FONT_DPI, the toolkit's own scaling off), as a desktop with large fonts sets it.

using namespace tesslane;
using namespace tesslane::test;

namespace {

double FontDpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInchY(); }

// The whole program started, with every window on screen; the login prompt and the sending box
// are shown as the program shows them, only not modal.
struct TAllWindowsFixture : TMainFormFixture {
    TAllWindowsFixture() {
        Start();
        for (const char* item : {"Setup1", "Statistics1", "Finger1", "SendEMail1", "About1"})
            mainForm->findChild<QAction*>(QLatin1String(item))->trigger();
        getLogin->show();
        sending->ShowProgressWindow();
    }
    QWidget* Window(const QString& name) {
        for (QWidget* w : Windows())
            if (w->objectName() == name) return w;
        return mainForm->findChild<TAboutBox*>(name);
    }
};

// The program's own controls, named after their components, and the setup dialog's captions.
bool IsOwnControl(const QWidget* w) {
    if (w->isWindow()) return false;
    if (w->objectName().isEmpty())
        return qobject_cast<const QLabel*>(w) != nullptr ||
               qobject_cast<const QAbstractButton*>(w) != nullptr;
    return !w->objectName().startsWith(QLatin1String("qt_"));
}

// What a person sees of a text, mnemonic marks aside.
QString Shown(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Where the style draws a button's text.
QRect TextArea(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const bool check = qobject_cast<const QCheckBox*>(&button) != nullptr;
    return button.style()->subElementRect(
        check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, &button);
}

QString Name(const QWidget& w) {
    if (!w.objectName().isEmpty()) return w.objectName();
    if (const auto* label = qobject_cast<const QLabel*>(&w)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) return button->text();
    return QString::fromLatin1(w.metaObject()->className());
}

// Why the control's text does not show whole, or nothing.
QString Cut(const QWidget& w) {
    const QFontMetrics fm = w.fontMetrics();
    const QString name = Name(w);
    const auto tooSmall = [&](const QString& text, QSize need, QSize room) {
        if (need.width() <= room.width() && need.height() <= room.height()) return QString();
        return QStringLiteral("%1 \"%2\" needs %3x%4 and has %5x%6")
            .arg(name, text)
            .arg(need.width())
            .arg(need.height())
            .arg(room.width())
            .arg(room.height());
    };
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->text().isEmpty()) return {};
        const QRect room = label->contentsRect();
        const QSize need =
            label->wordWrap()
                ? fm.boundingRect(room, Qt::TextWordWrap | int(label->alignment()), label->text())
                      .size()
                : QSize(fm.horizontalAdvance(label->text()), fm.height());
        return tooSmall(label->text(), need, room.size());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        const QString text = Shown(button->text());
        return tooSmall(text, {fm.horizontalAdvance(text), fm.height()}, TextArea(*button).size());
    }
    if (qobject_cast<const QLineEdit*>(&w) != nullptr ||
        qobject_cast<const QComboBox*>(&w) != nullptr) {
        // A field's line of text, in a frame of two pixels.
        return tooSmall(QStringLiteral("a line"), {0, fm.height() + 4}, w.size());
    }
    if (const auto* table = qobject_cast<const QTableView*>(&w)) {
        const QHeaderView* header = table->horizontalHeader();
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            const QString text = table->model()->headerData(column, Qt::Horizontal).toString();
            const QString cut =
                tooSmall(text, {header->fontMetrics().horizontalAdvance(text) + 8, fm.height()},
                         {header->sectionSize(column), header->height()});
            if (!cut.isEmpty()) return cut;
        }
        return tooSmall(QStringLiteral("a row"), {0, fm.height()},
                        {0, table->verticalHeader()->defaultSectionSize()});
    }
    return {};
}

// Every control of the window in sight, each with the controls beside it in the same parent.
QList<QWidget*> Controls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (IsOwnControl(w) && w->isVisibleTo(window)) controls << w;
    return controls;
}

QStringList Faults(QWidget* window) {
    QStringList faults;
    const QList<QWidget*> controls = Controls(window);
    for (QWidget* w : controls) {
        const QString cut = Cut(*w);
        if (!cut.isEmpty()) faults << cut;
        // Inside its parent: the window's edge cuts nothing off.
        if (!w->parentWidget()->rect().contains(w->geometry()))
            faults << Name(*w) + QStringLiteral(" reaches out of its parent");
        for (QWidget* other : controls) {
            if (other <= w || other->parentWidget() != w->parentWidget()) continue;
            if (w->geometry().intersects(other->geometry()))
                faults << QStringLiteral("%1 and %2 overlap").arg(Name(*w), Name(*other));
        }
    }
    return faults;
}

}  // namespace

class TestWindowFonts : public QObject {
    Q_OBJECT
  private slots:
    void designedPlacesAtTheUsualFont_data();
    void designedPlacesAtTheUsualFont();
    void windowsGrowWithTheFont_data();
    void windowsGrowWithTheFont();
    void everyTextShowsWhole_data();
    void everyTextShowsWhole();
};

void TestWindowFonts::designedPlacesAtTheUsualFont_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");  // an empty size: as large as its text
    const auto row = [](const char* window, const char* control, QRect place) {
        QTest::addRow("%s %s", window, control)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << place;
    };
    row("FingerForm", "Panel1", {0, 0, 431, 33});
    row("FingerForm", "FingerEdit", {8, 8, 89, 21});
    row("FingerForm", "Label1", {100, 8, 0, 0});
    row("FingerForm", "HostEdit", {120, 8, 113, 21});
    row("FingerForm", "FingerBtn", {240, 8, 41, 21});
    row("FingerForm", "Button1", {288, 8, 49, 21});
    row("FingerForm", "Button2", {344, 8, 49, 21});
    row("FingerForm", "StatusBar", {0, 266, 431, 19});
    row("SendMailDialog", "Label1", {8, 8, 0, 0});
    row("SendMailDialog", "ToEditor", {8, 24, 337, 21});
    row("SendMailDialog", "Label4", {8, 56, 0, 0});
    row("SendMailDialog", "SubjectEditor", {8, 72, 337, 21});
    row("SendMailDialog", "Label2", {8, 104, 0, 0});
    row("SendMailDialog", "MsgEditor", {8, 120, 337, 137});
    row("SendMailDialog", "OKBtn", {192, 264, 75, 25});
    row("SendMailDialog", "CancelBtn", {272, 264, 75, 25});
    row("SendingMailDlg", "Label1", {8, 8, 0, 0});
    row("SendingMailDlg", "TextProgress", {88, 8, 137, 13});
    row("SendingMailDlg", "ProgressBar", {8, 24, 217, 15});
    row("StatDialog", "Label1", {8, 8, 0, 0});
    row("StatDialog", "Table", {8, 24, 457, 73});
    row("StatDialog", "Label2", {8, 104, 0, 0});
    row("StatDialog", "Memo1", {8, 120, 457, 81});
    row("StatDialog", "ClearBtn", {8, 216, 75, 25});
    row("StatDialog", "Button1", {392, 216, 75, 25});
    row("GetLogin", "Label1", {8, 8, 313, 97});
    row("GetLogin", "Edit1", {8, 112, 313, 21});
    row("GetLogin", "OKBtn", {166, 144, 75, 25});
    row("GetLogin", "Button1", {246, 144, 75, 25});
    row("AboutBox", "Panel1", {8, 8, 281, 161});
    row("AboutBox", "ProgramIcon", {8, 8, 33, 41});
    row("AboutBox", "ProductName", {56, 16, 217, 21});
    row("AboutBox", "Version", {56, 48, 217, 21});
    row("AboutBox", "OKButton", {214, 224, 75, 25});
    row("AboutBox", "Button1", {8, 224, 75, 25});
}

void TestWindowFonts::designedPlacesAtTheUsualFont() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, place);
    if (FontDpi() != 96) QSKIP("the designed places hold at the usual font");
    TAllWindowsFixture f;
    QWidget* w = f.Window(window)->findChild<QWidget*>(control);
    QVERIFY(w != nullptr);
    if (place.isEmpty()) {
        QCOMPARE(w->pos(), place.topLeft());
        QCOMPARE(w->size(), w->sizeHint());
    } else {
        QCOMPARE(w->geometry(), place);
    }
    if (window == QLatin1String("StatDialog") && control == QLatin1String("Table")) {
        auto* table = static_cast<QTableView*>(w);
        QCOMPARE(table->horizontalHeader()->height(), 16);
        QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 143);
    }
}

void TestWindowFonts::windowsGrowWithTheFont_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("designed");
    QTest::newRow("finger client") << QStringLiteral("FingerForm") << QSize(431, 285);
    QTest::newRow("send e-mail") << QStringLiteral("SendMailDialog") << QSize(353, 293);
    QTest::newRow("sending box") << QStringLiteral("SendingMailDlg") << QSize(235, 52);
    QTest::newRow("statistics") << QStringLiteral("StatDialog") << QSize(473, 250);
    QTest::newRow("login prompt") << QStringLiteral("GetLogin") << QSize(329, 177);
    QTest::newRow("about") << QStringLiteral("AboutBox") << QSize(298, 258);
    QTest::newRow("setup") << QStringLiteral("SetupDialog") << QSize(353, 357);
}

void TestWindowFonts::windowsGrowWithTheFont() {
    QFETCH(QString, window);
    QFETCH(QSize, designed);
    TAllWindowsFixture f;
    QWidget* w = f.Window(window);
    QVERIFY(w != nullptr);
    if (FontDpi() == 96) {
        QCOMPARE(w->size(), designed);
    } else {
        QVERIFY2(w->width() > designed.width() && w->height() > designed.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
    }
    // However large, the window keeps a fixed border.
    if (window != QLatin1String("FingerForm")) QCOMPARE(w->minimumSize(), w->maximumSize());
}

void TestWindowFonts::everyTextShowsWhole_data() { windowsGrowWithTheFont_data(); }

void TestWindowFonts::everyTextShowsWhole() {
    QFETCH(QString, window);
    TAllWindowsFixture f;
    QWidget* w = f.Window(window);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QStringList faults;
    // Each page of the setup dialog in turn: only the page on top is laid out.
    auto* pages = w->findChild<QTabWidget*>();
    for (int page = 0; page < (pages != nullptr ? pages->count() : 1); ++page) {
        if (pages != nullptr) {
            pages->setCurrentIndex(page);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        faults << Faults(w);
    }
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestWindowFonts)
#include "tst_WindowFonts.moc"
