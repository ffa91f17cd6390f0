#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "services/DaytimeText.h"
#include "services/FingerFileCache.h"
#include "services/FingerReply.h"
#include "settings/Settings.h"

using namespace tesslane;

class TestFingerReply : public QObject {
    Q_OBJECT
  private slots:
    void classification_data();
    void classification();
    void nameMatching_data();
    void nameMatching();
    void padColumn_data();
    void padColumn();
    void fileItem_data();
    void fileItem();
    void fileItemMissing();
    void fileCacheFollowsTheFile();
    void userListReplyFollowsItsInputs();
    void userListLayouts_data();
    void userListLayouts();
    void userInformation_data();
    void userInformation();
    void replyPieces_data();
    void replyPieces();
    void daytime_data();
    void daytime();
    void daytimeCacheFollowsClockAndLocale();
    void queryTimeCacheFollowsClockAndLocale();
};

void TestFingerReply::classification_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("userList");
    QTest::addColumn<QByteArray>("queried");
    QTest::newRow("CR LF") << QByteArray("\r\n") << true << QByteArray();
    QTest::newRow("LF CR") << QByteArray("\n\r") << true << QByteArray();
    QTest::newRow("LF") << QByteArray("\n") << true << QByteArray();
    QTest::newRow("CR") << QByteArray("\r") << true << QByteArray();
    // Only a bare line end of one or two bytes asks for the user list. These three bytes are no
    // list request, and they hold no name either, so the two functions are not each other's
    // opposite.
    QTest::newRow("CR LF CR") << QByteArray("\r\n\r") << false << QByteArray();
    QTest::newRow("blank CR LF") << QByteArray(" \r\n") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
    // A three-byte query gives an empty name even though it holds two letters, while the four
    // bytes of "jdoe" without a line end, in the last row, give the full name.
    QTest::newRow("ab LF") << QByteArray("ab\n") << false << QByteArray();
    QTest::newRow("jdoe CR LF") << QByteArray("jdoe\r\n") << false << QByteArray("jdoe");
    QTest::newRow("/W jdoe") << QByteArray("/W jdoe\r\n") << false << QByteArray("/W jdoe");
    // Line ends are taken out wherever they stand, not just trimmed from the end: the seven bytes
    // "jd", CR, LF, "oe", LF leave the four of "jdoe".
    QTest::newRow("line ends inside") << QByteArray("jd\r\noe\n") << false << QByteArray("jdoe");
    QTest::newRow("four bytes no line end") << QByteArray("jdoe") << false << QByteArray("jdoe");
}

void TestFingerReply::classification() {
    QFETCH(QByteArray, query);
    QFETCH(bool, userList);
    QFETCH(QByteArray, queried);
    QCOMPARE(IsUserListRequest(query), userList);
    QCOMPARE(QueriedName(query), queried);
}

void TestFingerReply::nameMatching_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << QByteArray("jdoe\r\n") << QByteArray("jdoe") << true;
    QTest::newRow("other case") << QByteArray("JDOE\r\n") << QByteArray("jdoe") << false;
    // The login is looked for inside the queried name, not the other way round. So "jdoe2" and "/W
    // jdoe" match the login "jdoe", while "jd" does not.
    QTest::newRow("longer") << QByteArray("jdoe2\r\n") << QByteArray("jdoe") << true;
    QTest::newRow("switch before") << QByteArray("/W jdoe\r\n") << QByteArray("jdoe") << true;
    QTest::newRow("part of it") << QByteArray("jd\r\n") << QByteArray("jdoe") << false;
    QTest::newRow("blank for underscore")
        << QByteArray("john doe\r\n") << QByteArray("john_doe") << false;
    QTest::newRow("underscore") << QByteArray("john_doe\r\n") << QByteArray("john_doe") << true;
    // An empty byte array is found in any other, so a plain containment test would answer true
    // here. An empty login has to be refused on its own account.
    QTest::newRow("empty login") << QByteArray("jdoe\r\n") << QByteArray() << false;
}

void TestFingerReply::nameMatching() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, login);
    QFETCH(bool, matches);
    // The raw query passes through QueriedName first, as the rows carry line ends that the login
    // never has.
    QCOMPARE(NameMatches(QueriedName(query), login), matches);
}

void TestFingerReply::padColumn_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("padded");
    // A short text is filled to the width plus one separating blank: 4 letters and 21 blanks make
    // 25 bytes for width 24. In the next row a text of exactly 22 still gets its one blank and
    // becomes 23.
    QTest::newRow("short") << QByteArray("jdoe") << 24 << QByteArray("jdoe") + QByteArray(21, ' ');
    QTest::newRow("exact width") << QByteArray(22, 'n') << 22 << QByteArray(22, 'n') + ' ';
    QTest::newRow("empty") << QByteArray() << 22 << QByteArray(23, ' ');
    // A text past the width is neither cut nor given a separating blank, so 30 bytes stay 30 and
    // push the following column to the right.
    QTest::newRow("longer stays") << QByteArray(30, 'x') << 24 << QByteArray(30, 'x');
}

void TestFingerReply::padColumn() {
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QFETCH(QByteArray, padded);
    QCOMPARE(PadColumn(text, width), padded);
}

void TestFingerReply::fileItem_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("item");
    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n");
    // The item ends with CR LF even when the file's last line has no line end.
    QTest::newRow("no last line end") << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n");
    // Only CR followed by LF counts as one break. In the reverse order each byte is a break of its
    // own, which leaves an empty line between "a" and "b".
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("empty lines kept") << QByteArray("a\n\nb") << QByteArray("a\r\n\r\nb\r\n");
    // The length 21 is given because the constructor would otherwise stop at the NUL. The text
    // ends at that NUL for the whole file: "more" is dropped too, although it stands on a later
    // line.
    QTest::newRow("text after NUL dropped")
        << QByteArray("seen\nalso\0hidden\nmore", 21) << QByteArray("seen\r\nalso\r\n");
    // An empty file gives an empty item without a CR LF, which is still a value and not the
    // nullopt of a missing file.
    QTest::newRow("zero bytes") << QByteArray() << QByteArray();
    QTest::newRow("8-bit bytes") << QByteArray("caf\xe9\n") << QByteArray("caf\xe9\r\n");
}

void TestFingerReply::fileItem() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, item);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral(".plan")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out QFile's buffer; FileItem opens the file by name and might otherwise find
    // it empty.
    file.close();
    QCOMPARE(FileItem(QFile::encodeName(file.fileName())), std::optional<QByteArray>(item));
}

void TestFingerReply::fileItemMissing() {
    QTemporaryDir dir;
    // No path, a folder and a missing file all give nullopt, which lets a caller tell "nothing to
    // show" from a file that is merely empty.
    QCOMPARE(FileItem({}), std::nullopt);
    QCOMPARE(FileItem(QFile::encodeName(dir.path())), std::nullopt);  // a folder
    QCOMPARE(FileItem(QFile::encodeName(dir.filePath(QStringLiteral("none")))), std::nullopt);
}

// One file changed between queries in every way a plan can change, at once and without waiting:
// each query shows the file as it is then, as a read of its own would.
void TestFingerReply::fileCacheFollowsTheFile() {
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral(".plan"));
    const QString other = dir.filePath(QStringLiteral("other"));
    // The QFile is closed and flushed when the lambda returns, so the new content is in place
    // before the cache is asked.
    const auto write = [](const QString& name, const QByteArray& content) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    struct TStep {
        const char* what;
        std::function<void()> change;
        QString path;
        std::optional<QByteArray> item;
    };
    // The steps build on one another and can't be reordered: "back to the first" expects the empty
    // text left by "emptied", and the folder can be made only after "removed". Between them they
    // change the content at equal size, the size, the file behind the name, the kind of entry, and
    // a link's target while the link itself stays the same.
    const TStep steps[] = {
        {"first look", [&] { write(plan, "one\n"); }, plan, QByteArray("one\r\n")},
        {"asked again", [] {}, plan, QByteArray("one\r\n")},
        {"rewritten, same size", [&] { write(plan, "two\n"); }, plan, QByteArray("two\r\n")},
        {"grown", [&] { write(plan, "three\n"); }, plan, QByteArray("three\r\n")},
        {"emptied", [&] { write(plan, ""); }, plan, QByteArray()},
        {"another file", [&] { write(other, "other\n"); }, other, QByteArray("other\r\n")},
        {"back to the first", [] {}, plan, QByteArray()},
        {"replaced by a rename",
         [&] {
             // The rename puts a different file under the old name, so the plan changes without
             // ever being written to. Afterwards "other" is gone until a later step writes it
             // again.
             write(other, "four\n");
             QVERIFY(::rename(QFile::encodeName(other).constData(),
                              QFile::encodeName(plan).constData()) == 0);
         },
         plan, QByteArray("four\r\n")},
        {"removed", [&] { QVERIFY(QFile::remove(plan)); }, plan, std::nullopt},
        {"a folder in its place", [&] { QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".plan"))); },
         plan, std::nullopt},
        {"a link to a file",
         [&] {
             // The folder from the step before still holds the name, and the link can't be made
             // until it is removed.
             QVERIFY(QDir(plan).removeRecursively());
             write(other, "five\n");
             QVERIFY(QFile::link(other, plan));
         },
         plan, QByteArray("five\r\n")},
        {"the linked file rewritten", [&] { write(other, "six!\n"); }, plan,
         QByteArray("six!\r\n")},
    };
    // One cache serves all the steps, so a text kept from an earlier step would show up as a wrong
    // item in a later one.
    TFingerFileCache cache;
    for (const TStep& step : steps) {
        step.change();
        QCOMPARE(cache.Item(QFile::encodeName(step.path)), step.item);
        QCOMPARE(FileItem(QFile::encodeName(step.path)), step.item);  // as a read of its own
    }
    // The cache still holds the last file's text at this point; an empty path must not bring it
    // back.
    QCOMPARE(cache.Item({}), std::nullopt);
}

namespace {

// The result holds a pointer to the settings, so they must outlive it, and later changes to them
// show through it. The values go in by position: version 3 and 50 appear as "3.50", and the
// closing 3 is the message count in "(3 Messages)".
TFingerReplyInputs Inputs(const TSettings& s) {
    return {&s, "jdoe", {"Windows NT", 3, 50, 807, "DESK1"}, 3};
}

}  // namespace

// One kept reply, its inputs changed one at a time and back: each time the text composed afresh.
void TestFingerReply::userListReplyFollowsItsInputs() {
    TSettings s;
    s.RealName = "Jane Doe";
    TFingerReplyInputs in = Inputs(s);
    // Changes add up from step to step. The first and last entries do nothing, so the same reply
    // is asked for twice running. Restoring "Jane Doe" near the end brings back an old name beside
    // a new login and machine, where an earlier reply would be wrong.
    const std::function<void()> changes[] = {
        [] {},
        [&] { s.EnableInfo = false; },
        [&] { s.EnableList = false; },
        [&] { s.EnableInfo = true; },
        [&] { s.RealName = "Jane Q. Doe"; },
        [&] { s.EnableList = true; },
        [&] { in.loginName = "jqd"; },
        [&] { in.machine.PlatformString = "Windows 95"; },
        [&] { in.machine.OsVersionHi = 4; },
        [&] { in.machine.OsVersionLo = 0; },
        [&] { in.machine.BuildVersion = 950; },
        [&] { in.machine.ComputerName = "DESK2"; },
        [&] { s.RealName = "Jane Doe"; },
        [] {},
    };
    TUserListReply reply;
    for (const auto& change : changes) {
        change();
        // UserListItems gives only the body, so the title and the empty line after it are put in
        // front here to match what TUserListReply returns.
        QCOMPARE(reply.Text(in),
                 ReplyText(QList<QByteArray>{"Finger Reply:", QByteArray()} + UserListItems(in)));
    }
}

void TestFingerReply::userListLayouts_data() {
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("list");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray header = "Login                    Name                   Tty\r\n";
    const QByteArray system =
        "System Information: \r\nOS Type: Windows NT\r\n"
        "OS Version: 3.50 Build: 807\r\nComputer Name: DESK1\r\n" +
        QByteArray(25, '-') + "\r\n";
    // The row lines up with the header: 4 + 21 = 25 bytes for the login and 8 + 15 = 23 for the
    // name, so "Console" starts at offset 48, right under "Tty".
    const QByteArray row =
        "jdoe" + QByteArray(21, ' ') + "Jane Doe" + QByteArray(15, ' ') + "Console\r\n";
    QTest::newRow("everything on") << true << true << system + header + row;
    QTest::newRow("info off") << false << true << header + row;
    // Switching the list off replaces the row but keeps the header, whereas switching the info off
    // drops the whole system block.
    QTest::newRow("list off") << true << false << system + header + "No Users logged in\r\n";
    QTest::newRow("both off") << false << false << header + "No Users logged in\r\n";
}

void TestFingerReply::userListLayouts() {
    QFETCH(bool, info);
    QFETCH(bool, list);
    QFETCH(QByteArray, reply);
    TSettings s;
    s.RealName = "Jane Doe";
    s.EnableInfo = info;
    s.EnableList = list;
    QCOMPARE(ReplyText(UserListItems(Inputs(s))), reply);
    QCOMPARE(QByteArray("Login                    Name                   Tty").size(), 51);
}

void TestFingerReply::userInformation_data() {
    QTest::addColumn<QByteArray>("planContent");  // "-": no plan file
    QTest::addColumn<bool>("showMail");
    QTest::addColumn<QByteArray>("checked");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray who = "Real Name: Jane Doe\r\nHome Phone: -\r\nOffice Phone: -\r\n";
    QTest::newRow("no files, mail line off")
        << QByteArray("-") << false << QByteArray()
        << who + "Plan:\r\nNo Plan.\r\n\r\nProject:\r\nNo Project.\r\n";
    // The blank lines add up from three sources: the file item ends in its own CR LF, the reply
    // adds one after the item, and an empty item separates the plan from the project.
    QTest::newRow("two-line plan, mail checked")
        << QByteArray("line 1\nline 2\n") << true << QByteArray("22/12/2026 05:10:00")
        << who +
               "Mail Last Checked: 22/12/2026 05:10:00 (3 Messages)\r\n"
               "Plan:\r\nline 1\r\nline 2\r\n\r\n\r\nProject:\r\nNo Project.\r\n";
    QTest::newRow("never checked") << QByteArray("-") << true << QByteArray()
                                   << who +
                                          "Mail Last Checked: Unknown\r\nPlan:\r\nNo Plan.\r\n"
                                          "\r\nProject:\r\nNo Project.\r\n";
    // An existing but empty plan shows as an empty line, not as "No Plan.", which is kept for a
    // plan that can't be read.
    QTest::newRow("empty plan file") << QByteArray("") << false << QByteArray()
                                     << who + "Plan:\r\n\r\n\r\nProject:\r\nNo Project.\r\n";
}

void TestFingerReply::userInformation() {
    QFETCH(QByteArray, planContent);
    QFETCH(bool, showMail);
    QFETCH(QByteArray, checked);
    QFETCH(QByteArray, reply);
    QTemporaryDir dir;
    TSettings s;
    s.RealName = "Jane Doe";
    s.ShowMailChecked = showMail;
    s.MLChecked = checked;
    // The "-" marker leaves the empty string free to mean a plan file of zero bytes. The file is
    // closed at the end of this block, before the reply reads it, and the folder lives until the
    // test ends.
    if (planContent != "-") {
        QFile plan(dir.filePath(QStringLiteral(".plan")));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.write(planContent);
        s.Plan = QFile::encodeName(plan.fileName());
    }
    QCOMPARE(ReplyText(UserInformationItems(Inputs(s))), reply);
}

void TestFingerReply::replyPieces_data() {
    QTest::addColumn<QList<QByteArray>>("items");
    QTest::addColumn<int>("pieces");
    const QByteArray plan = QByteArray("plan line\r\n").repeated(1000);
    const QByteArray project = QByteArray("project line\r\n").repeated(400);
    const QList<QByteArray> head{"Finger Reply:", QByteArray(), "Information on user: jdoe",
                                 "Real Name: Jane Doe", "Plan:"};
    QTest::newRow("short items: one piece")
        << (head + QList<QByteArray>{"line 1\r\n", QByteArray(), "Project:", "No Project."}) << 1;
    QTest::newRow("a large plan") << (head + QList<QByteArray>{plan, QByteArray(),
                                                               "Project:", "No Project."})
                                  << 3;
    QTest::newRow("a large plan and project")
        << (head + QList<QByteArray>{plan, QByteArray(), "Project:", project}) << 5;
    QTest::newRow("just under the size kept apart")
        << (head + QList<QByteArray>{QByteArray(4095, 'x'), QByteArray()}) << 1;
    QTest::newRow("a large item alone") << QList<QByteArray>{plan} << 2;
}

// The pieces make the same bytes as the joined reply; a large item is a piece of its own that
// shares the item's bytes, so waiting replies do not each hold a copy of a large plan.
void TestFingerReply::replyPieces() {
    QFETCH(QList<QByteArray>, items);
    QFETCH(int, pieces);
    const QList<QByteArray> got = ReplyPieces(items);
    QCOMPARE(got.size(), pieces);
    QCOMPARE(got.join(), ReplyText(items));
    QCOMPARE(PiecesSize(got), ReplyText(items).size());
    for (const QByteArray& item : items) {
        if (item.size() < 4096) continue;
        QVERIFY(std::any_of(got.begin(), got.end(), [&](const QByteArray& piece) {
            return piece.constData() == item.constData() && piece.size() == item.size();
        }));
    }
}

void TestFingerReply::daytime_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QByteArray>("text");
    // The time sits between the day and the year in the locale's short form: 16:05 becomes "4:05
    // PM", and seven minutes past midnight becomes "12:07 AM", not "0:07 AM".
    QTest::newRow("English 12-hour")
        << "en_US" << QTime(16, 5) << QByteArray("Tue Dec 03 4:05 PM 1996");
    QTest::newRow("English 12-hour morning")
        << "en_US" << QTime(0, 7) << QByteArray("Tue Dec 03 12:07 AM 1996");
    QTest::newRow("24-hour") << "en_GB" << QTime(16, 5) << QByteArray("Tue Dec 03 16:05 1996");
    QTest::newRow("24-hour leading zero")
        << "en_GB" << QTime(4, 5) << QByteArray("Tue Dec 03 04:05 1996");
    // Locales whose short time carries seconds: they are left out.
    QTest::newRow("C") << "C" << QTime(8, 31, 47) << QByteArray("Tue Dec 03 08:31 1996");
    QTest::newRow("C afternoon") << "C" << QTime(16, 5, 59) << QByteArray("Tue Dec 03 16:05 1996");
    QTest::newRow("English 12-hour with seconds")
        << "en_US" << QTime(16, 5, 30) << QByteArray("Tue Dec 03 4:05 PM 1996");
    QTest::newRow("German") << "de_DE" << QTime(16, 5, 30) << QByteArray("Di. Dez. 03 16:05 1996");
}

void TestFingerReply::daytime() {
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QByteArray, text);
    QCOMPARE(DaytimeText(QDateTime(QDate(1996, 12, 3), time), QLocale(locale)), text);
}

// One cache through a day's worth of changes, in order: every text is the one worked out afresh,
// across seconds, a minute's end, the hour, midnight, a new year, a clock set back, and the locale
// changed back and forth.
void TestFingerReply::daytimeCacheFollowsClockAndLocale() {
    struct TStep {
        QDateTime now;
        const char* locale;
        QByteArray text;
    };
    const QDate day(1996, 12, 3);
    // Neighbouring steps often differ in one thing only. At 16:06 the locale goes from en_US to
    // en_GB and back within two seconds, so a text kept by the minute alone would be wrong.
    const TStep steps[] = {
        {QDateTime(day, QTime(16, 5, 0)), "en_US", "Tue Dec 03 4:05 PM 1996"},
        {QDateTime(day, QTime(16, 5, 59, 999)), "en_US", "Tue Dec 03 4:05 PM 1996"},
        {QDateTime(day, QTime(16, 6, 0)), "en_US", "Tue Dec 03 4:06 PM 1996"},
        {QDateTime(day, QTime(16, 6, 1)), "en_GB", "Tue Dec 03 16:06 1996"},
        {QDateTime(day, QTime(16, 6, 2)), "en_US", "Tue Dec 03 4:06 PM 1996"},
        {QDateTime(day, QTime(16, 59, 59)), "en_US", "Tue Dec 03 4:59 PM 1996"},
        {QDateTime(day, QTime(17, 0, 0)), "en_US", "Tue Dec 03 5:00 PM 1996"},
        // The same minute of another day, and the same time an hour earlier after the clock was
        // set back.
        {QDateTime(day.addDays(1), QTime(17, 0, 30)), "en_US", "Wed Dec 04 5:00 PM 1996"},
        {QDateTime(day.addDays(1), QTime(16, 0, 30)), "en_US", "Wed Dec 04 4:00 PM 1996"},
        {QDateTime(QDate(1996, 12, 31), QTime(23, 59, 59)), "de_DE", "Di. Dez. 31 23:59 1996"},
        {QDateTime(QDate(1997, 1, 1), QTime(0, 0, 0)), "de_DE", "Mi. Jan. 01 00:00 1997"},
        {QDateTime(QDate(1997, 1, 1), QTime(0, 0, 1)), "C", "Wed Jan 01 00:00 1997"},
        {QDateTime(QDate(1997, 1, 1), QTime(0, 0, 2)), "de_DE", "Mi. Jan. 01 00:00 1997"},
    };
    // The 60 goes with DaytimeText, whose text shows no seconds and so can stay the same for a
    // whole minute; the query time below, which shows them, is given 1.
    TTimeTextCache cache(DaytimeText, 60);
    for (const TStep& step : steps) {
        const QLocale locale(QString::fromLatin1(step.locale));
        const QByteArray& cached = cache.Text(step.now, locale);
        QCOMPARE(cached, step.text);
        QCOMPARE(cached, DaytimeText(step.now, locale));
    }
}

// The query row's time shows seconds: it changes with each second, and not within one.
void TestFingerReply::queryTimeCacheFollowsClockAndLocale() {
    struct TStep {
        QTime time;
        const char* locale;
        QByteArray text;
    };
    // What counts is the edge of the second, not the time passed: 7.000 and 7.999 share a text,
    // while 8.000, one millisecond later, needs a new one. The step back to 7.500 shows that an
    // earlier time must also replace the kept text.
    const TStep steps[] = {
        {QTime(16, 5, 7, 0), "en_US", "12/3/96 4:05:07 PM"},
        {QTime(16, 5, 7, 999), "en_US", "12/3/96 4:05:07 PM"},
        {QTime(16, 5, 8, 0), "en_US", "12/3/96 4:05:08 PM"},
        {QTime(16, 5, 8, 1), "en_GB", "03/12/1996 16:05:08"},
        {QTime(16, 5, 8, 2), "en_US", "12/3/96 4:05:08 PM"},
        {QTime(16, 5, 7, 500), "en_US", "12/3/96 4:05:07 PM"},  // the clock set back
        {QTime(23, 59, 59, 999), "C", "3 Dec 1996 23:59:59"},
    };
    TTimeTextCache cache(DefaultDateTimeText, 1);
    for (const TStep& step : steps) {
        const QDateTime now(QDate(1996, 12, 3), step.time);
        const QLocale locale(QString::fromLatin1(step.locale));
        const QByteArray& cached = cache.Text(now, locale);
        QCOMPARE(cached, DefaultDateTimeText(now, locale));
        // The fixed text is compared as well, since the cache and the fresh call use the same
        // function and would agree on a wrong format.
        QCOMPARE(cached, step.text);
    }
}

// No application object is needed, because nothing in these tests waits for events.
QTEST_APPLESS_MAIN(TestFingerReply)
#include "tst_FingerReply.moc"
