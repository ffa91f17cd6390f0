/*
 * Checks the conversion of a filter string, whose descriptions and patterns alternate between
 * bars, into the list of name filters Qt's file dialogs take.
 */
#include <QtTest>

#include "platform/FileFilter.h"

using namespace tesslane;

class TestFileFilter : public QObject {
    Q_OBJECT
  private slots:
    void qtNameFilters_data();
    void qtNameFilters();
};

void TestFileFilter::qtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    const auto list = [](std::initializer_list<const char*> items) {
        QStringList l;
        for (const char* i : items) l << QLatin1String(i);
        return l;
    };
    // Patterns shown in a description are replaced by Qt's own form. "*.*" becomes "*", since Qt
    // would otherwise match only names with a dot in them.
    QTest::newRow("text files") << QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*")
                                << list({"Text Files (*.txt)", "All Files (*)"});
    QTest::newRow("sound files") << QStringLiteral("Wav Files (*.wav)|*.wav|All Files (*.*)|*.*")
                                 << list({"Wav Files (*.wav)", "All Files (*)"});
    QTest::newRow("programs") << QStringLiteral(
                                     "Executable Files (*.exe)|*.exe|All Files (*.*)|*.*")
                              << list({"Executable Files (*.exe)", "All Files (*)"});
    // Semicolons between patterns become blanks, and the brackets are added where the description
    // has none.
    QTest::newRow("description without patterns shown")
        << QStringLiteral("Plans|*.plan;*.txt") << list({"Plans (*.plan *.txt)"});
    // An empty pattern drops its entry, leaving an empty list.
    QTest::newRow("pattern missing") << QStringLiteral("Text Files|") << QStringList();
    // The parts are taken in pairs, so the third one, "All", has no pattern and is left out.
    QTest::newRow("odd part dropped")
        << QStringLiteral("Text Files|*.txt|All") << list({"Text Files (*.txt)"});
    QTest::newRow("empty") << QString() << QStringList();
}

void TestFileFilter::qtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(QtNameFilters(filter), expected);
}

QTEST_MAIN(TestFileFilter)
#include "tst_FileFilter.moc"
