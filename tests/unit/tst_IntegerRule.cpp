/*
 * Feeds byte strings to ParseRegistryInteger and compares the optional 32-bit result with a table
 * of expected values. Both sides go through Show before the comparison, so a refused text appears
 * as "none" beside a number when a row fails.
 */
#include <QtTest>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/RegIniFile.h"

using tesslane::ParseRegistryInteger;

// Needed for the "expected" column: QTest stores table cells as QVariant, and this type has no
// metatype of its own.
Q_DECLARE_METATYPE(std::optional<std::int32_t>)

namespace {

// Readable in a failure message.
QByteArray Show(const std::optional<std::int32_t>& value) {
    return value ? QByteArray::number(*value) : QByteArray("none");
}

}  // namespace

class TestIntegerRule : public QObject {
    Q_OBJECT

  private slots:
    void registryInteger_data() {
        using Opt = std::optional<std::int32_t>;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Opt>("expected");
        const Opt none;
        QTest::newRow("10") << QByteArray("10") << Opt(10);
        QTest::newRow("-1") << QByteArray("-1") << Opt(-1);
        QTest::newRow("leading blank") << QByteArray(" 12") << Opt(12);
        QTest::newRow("0x10") << QByteArray("0x10") << Opt(16);
        QTest::newRow("0X1f") << QByteArray("0X1f") << Opt(31);
        QTest::newRow("$1F") << QByteArray("$1F") << Opt(31);
        // Hex may fill all 32 bits and is taken as a bit pattern, so ffffffff becomes -1. Decimal
        // gets no such wrap: 2147483648, one above the maximum, is refused below.
        QTest::newRow("$ffffffff") << QByteArray("$ffffffff") << Opt(-1);
        QTest::newRow("0x alone") << QByteArray("0x") << none;
        QTest::newRow("x10") << QByteArray("x10") << none;
        QTest::newRow("empty") << QByteArray("") << none;
        QTest::newRow("12a") << QByteArray("12a") << none;
        QTest::newRow("2147483648") << QByteArray("2147483648") << none;
        QTest::newRow("-2147483648")
            << QByteArray("-2147483648") << Opt(std::numeric_limits<std::int32_t>::min());
        QTest::newRow("70000") << QByteArray("70000") << Opt(70000);
        // 65541 is 65536 + 5, so a cut to 16 bits would show up as 5.
        QTest::newRow("65541") << QByteArray("65541") << Opt(65541);
        QTest::newRow("abc") << QByteArray("abc") << none;
        QTest::newRow("+5") << QByteArray("+5") << Opt(5);
        QTest::newRow("$ alone") << QByteArray("$") << none;
        // Nine hex digits need more than 32 bits; the text is refused, not truncated.
        QTest::newRow("$123456789") << QByteArray("$123456789") << none;
    }

    void registryInteger() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<std::int32_t>, expected);
        QCOMPARE(Show(ParseRegistryInteger(text)), Show(expected));
    }
};

QTEST_APPLESS_MAIN(TestIntegerRule)
#include "tst_IntegerRule.moc"
