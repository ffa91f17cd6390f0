/*
 * Tests the text form of a registry hive in three ways: hives are built in memory, serialized,
 * parsed back and compared; exact expected text is matched; and hand-written text is parsed,
 * including lines that must be skipped. Most of the round trips go through one helper, which wants
 * equal content, equal order and byte-identical text on a second save. Keys, names and data are
 * raw bytes throughout, so NUL, line breaks and 8-bit characters must survive unchanged. Each test
 * builds its own hives, so the tests share only constants and can run in any order.
 */
#include <QtTest>
#include <cstdint>
#include <random>

#include "platform/Hive.h"

using tesslane::RegType;
using tesslane::THive;
using tesslane::TRegValue;

namespace {

// Held as plain 32-bit numbers, so they fit the uint test columns and compare with TRegValue::type
// without a cast at each use.
constexpr auto kSz = static_cast<std::uint32_t>(RegType::Sz);
constexpr auto kExpandSz = static_cast<std::uint32_t>(RegType::ExpandSz);
constexpr auto kBinary = static_cast<std::uint32_t>(RegType::Binary);
constexpr auto kDword = static_cast<std::uint32_t>(RegType::Dword);

const QByteArray kKey = QByteArrayLiteral("HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane");

// Takes ints because 0x80 to 0xff would be a narrowing error in a braced list of signed char.
// Appending byte by byte also keeps zeros, where a string literal passed without a length would
// end at the first one.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A readable dump, so a failed comparison shows what differs.
QByteArray Dump(const THive& hive) {
    // Keys and values are dumped in the order the hive lists them, so comparing two dumps checks
    // order as well as content. Hex keeps NUL and line breaks visible and stops data from
    // imitating the dump's own layout.
    QByteArray out;
    for (const QByteArray& key : hive.KeyPaths()) {
        out += "[" + key.toHex() + "]\n";
        for (const QByteArray& name : hive.ValueNames(key)) {
            // Dereferenced without a check: the name was just listed by ValueNames for the same
            // key, so a lookup that fails here would break the hive's own contract.
            const TRegValue v = *hive.Value(key, name);
            out += name.toHex() + " " + QByteArray::number(v.type) + " " + v.data.toHex() + "\n";
        }
    }
    return out;
}

// A failed check returns from this helper only, not from the test that called it. A caller that
// goes on afterwards must ask QTest::currentTestFailed() itself, as the random test does.
void CheckRoundTrip(const THive& hive) {
    const QByteArray text = hive.Serialize();
    THive parsed;
    QList<int> skipped;
    QVERIFY(THive::Parse(text, parsed, &skipped));
    // Parse can succeed and still skip lines, so its result alone is not enough. The writer may
    // not produce a single line that the parser passes over.
    QCOMPARE(skipped, QList<int>());
    // Compared before operator==, because this failure prints the differing bytes while the next
    // one would only report false.
    QCOMPARE(Dump(parsed), Dump(hive));
    QVERIFY(parsed == hive);
    QCOMPARE(parsed.Serialize(), text);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestHive : public QObject {
    Q_OBJECT

  private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        const QByteArray k = kKey;
        QTest::newRow("plain") << k << QByteArray("Name") << kSz << QByteArray("value");
        // An empty name means the key's default value, written as a bare @. The "name @" row below
        // is an ordinary value called "@", which has to be quoted so that the two stay apart.
        QTest::newRow("default value") << k << QByteArray() << kSz << QByteArray("x");
        QTest::newRow("empty text") << k << QByteArray("e") << kSz << QByteArray();
        QTest::newRow("name @") << k << QByteArray("@") << kSz << QByteArray("@");
        QTest::newRow("quotes, backslashes")
            << k << QByteArray("a\"b\\c\\\\\"") << kSz << QByteArray("\\\"\\\\x\"\"\\");
        // A backslash right before the closing quote must be doubled, or the parser would read the
        // quote as escaped and run on past the end of the name or the data.
        QTest::newRow("trailing backslash") << k << QByteArray("n\\") << kSz << QByteArray("C:\\");
        QTest::newRow("NUL in text") << k << QByteArray("n") << kSz << Bytes({'a', 0, 'b'});
        QTest::newRow("CR LF in text") << k << QByteArray("n") << kSz << QByteArray("a\r\nb\r");
        QTest::newRow("LF only") << k << QByteArray("n") << kSz << QByteArray("\n");
        QTest::newRow("NUL CR LF in name")
            << k << Bytes({'x', 0, '\r', '\n', 'y'}) << kSz << QByteArray("v");
        // Mixes bytes that are invalid as UTF-8 with a valid pair, c3 a9. Any decoding to text and
        // back would change at least the invalid ones.
        QTest::newRow("8-bit") << k << QByteArray("caf\xe9\xff") << kSz
                               << QByteArray("\x80\xfe\xc3\xa9");
        QTest::newRow("blanks") << k << QByteArray("  ") << kSz << QByteArray(" \t ");
        QTest::newRow("looks like syntax")
            << k << QByteArray("=\"=") << kSz << QByteArray("\"=hex:00,\\");
        QTest::newRow("comment-like") << k << QByteArray(";x") << kSz << QByteArray("; [k]");
        QTest::newRow("expand sz") << k << QByteArray("p") << kExpandSz << QByteArray("%HOME%");
        QTest::newRow("dword") << k << QByteArray("d") << kDword << Bytes({1, 2, 3, 0xff});
        // The dword: notation holds exactly four bytes. Shorter data, including none at all, has
        // to use hex(4): to keep its length.
        QTest::newRow("short dword") << k << QByteArray("d") << kDword << Bytes({1});
        QTest::newRow("empty dword") << k << QByteArray("d") << kDword << QByteArray();
        QTest::newRow("empty binary") << k << QByteArray("b") << kBinary << QByteArray();
        // A thousand bytes force many continuation lines, which the parser has to join again.
        QTest::newRow("long binary") << k << QByteArray("b") << kBinary << QByteArray(1000, '\x5a');
        QTest::newRow("type 0") << k << QByteArray("t") << 0u << Bytes({0});
        // Close to the top of the unsigned 32-bit range, so reading or writing the type number as
        // a signed int would fail here.
        QTest::newRow("type big") << k << QByteArray("t") << 0xfffffffeu << QByteArray("x");
        // The key contains a closing bracket, so a section line cannot end at the first one found.
        // It also has blanks at the edges of its components, which must not be trimmed.
        QTest::newRow("odd key") << QByteArray("HKEY_CURRENT_USER\\ a]b[\"c\"=@;\xe9 \\x ")
                                 << QByteArray("n") << kSz << QByteArray("v");
        // 255 bytes is the longest component accepted; invalidKeys has the 256-byte neighbour that
        // is refused.
        QTest::newRow("255 byte key")
            << QByteArray("R\\" + QByteArray(255, 'k')) << QByteArray() << kSz << QByteArray();
        // A minus sign is refused only at the very start of a path, where "[-" would read as a
        // deletion. After a backslash it is an ordinary character.
        QTest::newRow("key with -")
            << QByteArray("R\\-x") << QByteArray("n") << kSz << QByteArray();
    }

    void roundTrip() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, name);
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        THive hive;
        // The key is not created beforehand: SetValue adds it together with its parents.
        QVERIFY(hive.SetValue(key, name, {type, data}));
        // A second value behind the one under test shows whether a badly ended name or data
        // swallows the next line.
        QVERIFY(hive.SetValue(key, QByteArray("after"), {kSz, QByteArray("z")}));
        CheckRoundTrip(hive);
    }

    void randomRoundTrip() {
        // The fixed seed repeats the same sequence in each run with a given standard library, so a
        // reported round number can be reproduced.
        std::mt19937 random(20240611u);
        // Gives 0 to n - 1, so n must be at least 1. That is why lengths are drawn with
        // below(maxLength + 1), which also works for a maximum of 0.
        auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        // Mostly the troublesome bytes, sometimes anything.
        const QByteArray special = Bytes({0, '\r', '\n', '"', '\\', '@', '=', '[', ']', ';', ',',
                                          ' ', '\t', '-', 'a', 'Z', 0x80, 0xe9, 0xff});
        auto randomBytes = [&](int maxLength, bool keyComponent) {
            QByteArray out;
            const int length = below(maxLength + 1);
            for (int i = 0; i < length; ++i) {
                char c = below(2) ? special[below(static_cast<int>(special.size()))]
                                  : static_cast<char>(below(256));
                // Key components may not hold NUL, CR or LF, and a backslash would split the
                // component in two. Names and data keep all of these bytes.
                if (keyComponent && (c == '\\' || c == '\0' || c == '\r' || c == '\n')) c = 'k';
                out += c;
            }
            return out;
        };
        // kSz fills three of the ten places, so quoted text, which has the most escaping rules,
        // comes up more often than the other types.
        const std::uint32_t types[] = {0, kSz, kSz, kSz, kExpandSz, kBinary, kDword, 5, 7, 11};
        for (int round = 0; round < 300; ++round) {
            THive hive;
            // Can be 0, so the empty hive is covered as well.
            const int keys = below(6);
            for (int k = 0; k < keys; ++k) {
                QByteArray path = "HKEY_CURRENT_USER";
                const int depth = 1 + below(4);
                for (int c = 0; c < depth; ++c) {
                    QByteArray component = randomBytes(12, true);
                    // An empty component would put two backslashes in a row, which makes the path
                    // invalid.
                    if (component.isEmpty()) component = "c";
                    path += '\\' + component;
                }
                // Created explicitly because the number of values may be 0, and a key without
                // values has to survive the round trip too.
                QVERIFY(hive.CreateKey(path));
                const int values = below(7);
                for (int v = 0; v < values; ++v) {
                    // About one value in twenty gets an arbitrary 32-bit type; the rest draw from
                    // the table.
                    const std::uint32_t type =
                        below(20) == 0 ? static_cast<std::uint32_t>(random())
                                       : types[below(static_cast<int>(std::size(types)))];
                    // About half of the dwords get exactly four bytes and so use the dword: form.
                    // The others have a random length and mostly fall back to hex(4):. One in four
                    // of the remaining draws may reach 200 bytes, enough to wrap lines.
                    const QByteArray data = type == kDword && below(2)
                                                ? randomBytes(0, false) + Bytes({1, 2, 3, 4})
                                                : randomBytes(below(4) ? 20 : 200, false);
                    QVERIFY(hive.SetValue(path, randomBytes(8, false), {type, data}));
                }
            }
            CheckRoundTrip(hive);
            // Without this test the loop would go on after a failure, because the helper's checks
            // return only from the helper.
            if (QTest::currentTestFailed()) {
                qWarning("round %d failed", round);
                return;
            }
        }
    }

    // Pins the format itself. A round trip alone would also pass if the writer and the parser
    // shared the same mistake.
    void exactText() {
        THive hive;
        const QByteArray k = kKey;
        QVERIFY(hive.SetValue(k, QByteArray(), {kSz, "def"}));
        QVERIFY(hive.SetValue(k, "Path\"\\x", {kSz, "C:\\dir \"q\""}));
        // Dword data is stored with the lowest byte first: 0a 00 00 00 is written as
        // dword:0000000a.
        QVERIFY(hive.SetValue(k, "Count", {kDword, Bytes({10, 0, 0, 0})}));
        QVERIFY(hive.SetValue(k, "Name", {kSz, "caf\xe9"}));
        // Quoted data has no escape for a line feed, so this text becomes hex(1):61,0a,62. A line
        // feed in a name, as in "n\nl" below, is written as \n instead.
        QVERIFY(hive.SetValue(k, "Multi", {kSz, "a\nb"}));
        QVERIFY(hive.SetValue(k, "Exp", {kExpandSz, "%H%"}));
        QVERIFY(hive.SetValue(k, "Odd", {kDword, Bytes({1, 2})}));
        // The type number in brackets is hexadecimal too, so 11 appears as hex(b).
        QVERIFY(hive.SetValue(k, "Q", {11, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80})}));
        QVERIFY(hive.SetValue(k, "Empty", {kBinary, QByteArray()}));
        QByteArray big;
        for (int i = 0; i < 40; ++i) big += static_cast<char>(i);
        QVERIFY(hive.SetValue(k, "Big", {kBinary, big}));
        // Sorted case-insensitively: "alpha" comes before "Tesslane".
        QVERIFY(hive.SetValue("HKEY_CURRENT_USER\\Software\\quorvel\\alpha", "n\nl", {kSz, ""}));

        // Parent keys get sections of their own even when they hold no values. The path spelled
        // "quorvel" joins the existing "Quorvel" key and takes its spelling. Keys are sorted, but
        // the values of a key stay in the order they were set. The expandable string ends in 25,
        // its last percent sign, as no terminating zero is added.
        const QByteArray expected =
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvel]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvel\\alpha]\n"
            "\"n\\nl\"=\"\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\n"
            "@=\"def\"\n"
            "\"Path\\\"\\\\x\"=\"C:\\\\dir \\\"q\\\"\"\n"
            "\"Count\"=dword:0000000a\n"
            "\"Name\"=\"caf\xe9\"\n"
            "\"Multi\"=hex(1):61,0a,62\n"
            "\"Exp\"=hex(2):25,48,25\n"
            "\"Odd\"=hex(4):01,02\n"
            "\"Q\"=hex(b):01,00,00,00,00,00,00,80\n"
            "\"Empty\"=hex:\n"
            "\"Big\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
            "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
            "\n";
        QCOMPARE(hive.Serialize(), expected);
        CheckRoundTrip(hive);
    }

    void hexWrapsEveryLine() {
        THive hive;
        // 98 bytes fill the lines exactly: 23 + 25 + 25 + 25. The last line is therefore full and
        // must still end without a comma or a backslash.
        QVERIFY(hive.SetValue("K", "b", {kBinary, QByteArray(98, '\x01')}));
        const QList<QByteArray> lines = hive.Serialize().split('\n');
        // "b"=hex: is 8 wide: 23 bytes on the first line, then 25 a line like regedit.
        QCOMPARE(lines.at(3), "\"b\"=hex:" + QByteArray("01,").repeated(23) + "\\");
        QCOMPARE(lines.at(4), "  " + QByteArray("01,").repeated(25) + "\\");
        QCOMPARE(lines.at(5), "  " + QByteArray("01,").repeated(25) + "\\");
        QCOMPARE(lines.at(6), "  " + QByteArray("01,").repeated(24) + "01");
        for (const QByteArray& line : lines) QVERIFY(line.size() <= 80);
    }

    void parseHandWritten() {
        // Starts with a UTF-8 byte order mark and changes from CR LF to LF halfway, both of which
        // the parser must accept. The trailing numbers count physical lines from 1.
        const QByteArray text =
            "\xEF\xBB\xBFREGEDIT4\r\n"                            // 1
            "\r\n"                                                // 2
            "\"early\"=\"before any key\"\r\n"                    // 3: skipped
            "; a comment\r\n"                                     // 4
            "[HKEY_CURRENT_USER\\Software\\Quorvel]\r\n"          // 5
            "\"Text\"=\"hello \\\"world\\\"\"\r\n"                // 6
            "  \"Indented\" = dword:0000FFFF  \r\n"               // 7
            "\"Wrapped\"=hex:01,02,\\\r\n"                        // 8
            "  03,04\r\n"                                         // 9
            "this line means nothing\r\n"                         // 10: skipped
            "@=\"default\"\r\n"                                   // 11
            "\"Gone\"=-\r\n"                                      // 12: skipped (deletion)
            "\"Bad\"=hex:0g\r\n"                                  // 13: skipped
            "\r\n"                                                // 14
            "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"             // 15: skipped
            "\"InDeleted\"=\"x\"\r\n"                             // 16: skipped
            "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\n"  // 17
            "\"Lf\"=hex(2):41,\\\n"                               // 18
            "  42,\\\n"                                           // 19
            "  43\n"                                              // 20
            "\"Unix\"=\"\\\\server\\\\share\"\n"                  // 21
            ";\"Commented\"=\"x\"\n";                             // 22
        THive hive;
        QList<int> skipped;
        QVERIFY(THive::Parse(text, hive, &skipped));
        QCOMPARE(skipped, (QList<int>{3, 10, 12, 13, 15, 16}));

        const QByteArray q = "HKEY_CURRENT_USER\\Software\\Quorvel";
        const QByteArray t = q + "\\Tesslane";
        QCOMPARE(hive.KeyPaths(),
                 (QList<QByteArray>{"HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Software", q, t}));
        // Values keep their order in the text, with the default value listed under its empty name.
        // "Gone" and "Bad" leave no trace.
        QCOMPARE(hive.ValueNames(q),
                 (QList<QByteArray>{"Text", "Indented", "Wrapped", QByteArray()}));
        QCOMPARE(hive.Value(q, "Text")->data, QByteArray("hello \"world\""));
        QCOMPARE(hive.Value(q, "Text")->type, kSz);
        QCOMPARE(hive.Value(q, "Indented")->type, kDword);
        // 0000FFFF becomes ff ff 00 00, lowest byte first; upper-case digits are accepted although
        // the writer uses lower case.
        QCOMPARE(hive.Value(q, "Indented")->data, Bytes({0xff, 0xff, 0, 0}));
        QCOMPARE(hive.Value(q, "Wrapped")->type, kBinary);
        QCOMPARE(hive.Value(q, "Wrapped")->data, Bytes({1, 2, 3, 4}));
        QCOMPARE(hive.Value(q, QByteArray())->data, QByteArray("default"));
        QCOMPARE(hive.Value(t, "Lf")->type, kExpandSz);
        QCOMPARE(hive.Value(t, "Lf")->data, QByteArray("ABC"));
        QCOMPARE(hive.Value(t, "Unix")->data, QByteArray("\\server\\share"));
        QCOMPARE(hive.ValueNames(t), (QList<QByteArray>{"Lf", "Unix"}));
        QVERIFY(!hive.HasKey("HKEY_CURRENT_USER\\Software\\Old"));
    }

    // The newer header is accepted, but the text is still taken as raw bytes: c3 a9 stays two
    // bytes and is not converted.
    void parseVersion5Header() {
        THive hive;
        QList<int> skipped;
        QVERIFY(THive::Parse("Windows Registry Editor Version 5.00\n\n[K]\n\"a\"=\"\xc3\xa9\"\n",
                             hive, &skipped));
        QVERIFY(skipped.isEmpty());
        QCOMPARE(hive.Value("K", "a")->data, QByteArray("\xc3\xa9"));
    }

    void parseRejectsNonHives_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no header") << QByteArray("[K]\n\"a\"=\"b\"\n");
        QTest::newRow("other text") << QByteArray("hello\n");
        // The length is given because the literal contains NULs; without it the array would stop
        // after "R". The same goes for the 14 bytes of the next row.
        QTest::newRow("utf-16 bom") << QByteArray(
            "\xFF\xFE"
            "R\0E\0G\0",
            8);
        QTest::newRow("utf-16 no bom") << QByteArray("R\0E\0G\0E\0D\0I\0T\0", 14);
    }

    void parseRejectsNonHives() {
        QFETCH(QByteArray, text);
        THive hive;
        // Filled beforehand to show that a failed Parse empties its target instead of leaving the
        // old content there.
        hive.CreateKey("Stale");
        QList<int> skipped;
        QVERIFY(!THive::Parse(text, hive, &skipped));
        QVERIFY(hive.IsEmpty());
        QCOMPARE(skipped, QList<int>{1});
    }

    // Text that is empty or blank counts as an empty hive and needs no header, unlike any other
    // text without one.
    void parseEmpty() {
        THive hive;
        QList<int> skipped;
        QVERIFY(THive::Parse(QByteArray(), hive, &skipped));
        QVERIFY(THive::Parse(" \r\n\n", hive, &skipped));
        QVERIFY(hive.IsEmpty());
        QVERIFY(skipped.isEmpty());
        QCOMPARE(THive().Serialize(), QByteArray("REGEDIT4\n\n"));
    }

    void caseInsensitiveLookupKeepsCase() {
        THive hive;
        QVERIFY(hive.SetValue(kKey, "MailServer", {kSz, "one"}));
        QVERIFY(hive.HasKey("hkey_current_user\\SOFTWARE\\quorvel\\tessLANE"));
        QCOMPARE(hive.Value("HKEY_CURRENT_USER\\software\\QUORVEL\\tesslane", "mailserver")->data,
                 QByteArray("one"));
        // Another spelling finds the same key and value, so this replaces the data. The names
        // listed below keep the case they were first given.
        QVERIFY(hive.SetValue("hkey_current_user\\software\\quorvel\\tesslane", "MAILSERVER",
                              {kSz, "two"}));
        QVERIFY(hive.SetValue("hkey_current_user\\software\\quorvel\\tesslane\\Sub", "x",
                              {kSz, "three"}));
        QCOMPARE(hive.KeyPaths(),
                 (QList<QByteArray>{"HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Software",
                                    "HKEY_CURRENT_USER\\Software\\Quorvel", kKey, kKey + "\\Sub"}));
        QCOMPARE(hive.ValueNames(kKey), QList<QByteArray>{"MailServer"});
        QCOMPARE(hive.Value(kKey, "MailServer")->data, QByteArray("two"));
        // Only ASCII letters fold.
        QVERIFY(hive.SetValue(kKey, "\xc9", {kSz, "E acute"}));
        // c9 and e9 are the two cases of one Latin-1 letter and differ by 0x20, just as ASCII
        // letters do. Folding by that bit alone would wrongly match them.
        QVERIFY(!hive.Value(kKey, "\xe9"));
        QVERIFY(hive.DeleteValue(kKey, "mailserver"));
        QVERIFY(!hive.Value(kKey, "MailServer"));
    }

    void invalidKeys_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("trailing backslash") << QByteArray("HKEY_CURRENT_USER\\Software\\");
        QTest::newRow("double backslash") << QByteArray("HKEY_CURRENT_USER\\\\Software");
        QTest::newRow("leading backslash") << QByteArray("\\HKEY_CURRENT_USER");
        QTest::newRow("too long") << QByteArray("R\\" + QByteArray(256, 'k'));
        QTest::newRow("CR") << QByteArray("R\\a\rb");
        QTest::newRow("LF") << QByteArray("R\\a\nb");
        // Five bytes counted explicitly; cut at the NUL, the path would be the valid "R\a" and the
        // row would test nothing.
        QTest::newRow("NUL") << QByteArray("R\\a\0b", 5);
        QTest::newRow("deletion-like") << QByteArray("-R\\a");
    }

    void invalidKeys() {
        QFETCH(QByteArray, path);
        THive hive;
        QVERIFY(!THive::IsValidKeyPath(path));
        QVERIFY(!hive.CreateKey(path));
        QVERIFY(!hive.SetValue(path, "n", {kSz, "v"}));
        QVERIFY(!hive.HasKey(path));
        QVERIFY(!hive.Value(path, "n"));
        // A refused path may not leave parts behind: "HKEY_CURRENT_USER\Software\" fails on its
        // empty last component, and its valid parents must not have been created by then.
        QVERIFY(hive.IsEmpty());
    }
};

// Runs the tests without an application object, since nothing here needs an event loop. The test
// class is defined in a source file, so its moc code has to be included after it.
QTEST_APPLESS_MAIN(TestHive)
#include "tst_Hive.moc"
