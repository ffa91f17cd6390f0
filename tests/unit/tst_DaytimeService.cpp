#include <QScopeGuard>
#include <QtTest>

#include "platform/Clock.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/LoopbackClient.h"

using namespace tesslane;
using namespace tesslane::test;

// The daytime service as its clients meet it: real sockets on loopback, the core without windows.
class TestDaytimeService : public QObject {
    Q_OBJECT
  private slots:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void daytimeTextForEachClient();
    void daytimeTextOnTheWire_data();
    void daytimeTextOnTheWire();
    void daytimeTextFollowsClockAndLocale();
    void systemClockReadsTheZonesTime_data();
    void systemClockReadsTheZonesTime();
};

void TestDaytimeService::daytimeTextForEachClient() {
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets1().ListeningPort());
    TLoopbackClient a(port);
    TLoopbackClient b(port);
    QVERIFY(a.WaitConnected());
    QVERIFY(b.WaitConnected());
    b.Send("ignored\r\n");
    QCOMPARE(a.ReadUntilClosed(), QByteArray("Tue Dec 03 4:05 PM 1996"));
    QCOMPARE(b.ReadUntilClosed(), QByteArray("Tue Dec 03 4:05 PM 1996"));
    const QByteArrayList log = f.LogLines();
    QCOMPARE(log.size(), 6);
    QVERIFY(log[0].startsWith("Daytime req, socket("));
    QVERIFY(log.contains("DayTime Closed."));
    QCOMPARE(std::count_if(log.begin(), log.end(),
                           [](const QByteArray& l) { return l.startsWith("DayTime req:"); }),
             2);
}

void TestDaytimeService::daytimeTextOnTheWire_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("text");
    // Hours and minutes only, whatever the locale's own short time holds.
    QTest::newRow("C") << "C" << QByteArray("Tue Dec 03 16:05 1996");
    QTest::newRow("English (United States)") << "en_US" << QByteArray("Tue Dec 03 4:05 PM 1996");
    QTest::newRow("24-hour") << "en_GB" << QByteArray("Tue Dec 03 16:05 1996");
}

void TestDaytimeService::daytimeTextOnTheWire() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, text);
    QLocale::setDefault(QLocale(locale));
    TCoreFixture f;
    f.clock.now = QDateTime(QDate(1996, 12, 3), QTime(16, 5, 47));
    f.Start();
    TLoopbackClient client(static_cast<quint16>(f.core->Sockets1().ListeningPort()));
    QVERIFY(client.WaitConnected());
    QCOMPARE(client.ReadUntilClosed(), text);
}

// One running program, its clock moved on and its locale changed between clients: each client
// gets the text of its own moment.
void TestDaytimeService::daytimeTextFollowsClockAndLocale() {
    struct TStep {
        QTime time;
        const char* locale;
        QByteArray text;
    };
    const TStep steps[] = {
        {QTime(16, 5, 0), "en_US", "Tue Dec 03 4:05 PM 1996"},
        {QTime(16, 5, 59), "en_US", "Tue Dec 03 4:05 PM 1996"},
        {QTime(16, 6, 0), "en_US", "Tue Dec 03 4:06 PM 1996"},
        {QTime(16, 6, 10), "en_GB", "Tue Dec 03 16:06 1996"},
        {QTime(16, 6, 20), "en_US", "Tue Dec 03 4:06 PM 1996"},
        {QTime(23, 59, 59), "C", "Tue Dec 03 23:59 1996"},
    };
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets1().ListeningPort());
    for (const TStep& step : steps) {
        f.clock.now = QDateTime(QDate(1996, 12, 3), step.time);
        QLocale::setDefault(QLocale(QString::fromLatin1(step.locale)));
        TLoopbackClient client(port);
        QVERIFY(client.WaitConnected());
        QCOMPARE(client.ReadUntilClosed(), step.text);
    }
}

void TestDaytimeService::systemClockReadsTheZonesTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC0");
    QTest::newRow("half hours ahead") << QByteArray("IST-5:30");
    QTest::newRow("half hours behind") << QByteArray("NST+3:30");
    QTest::newRow("a day's width ahead") << QByteArray("CHA-13:45");
}

// The clock the program runs on keeps the zone's offset for a minute: its reading is the
// moment now, with the zone's offset, the first time and from what it kept.
void TestDaytimeService::systemClockReadsTheZonesTime() {
    QFETCH(QByteArray, zone);
    // Put back even when a check fails, so no later test runs in this zone.
    const auto restore =
        qScopeGuard([saved = qgetenv("TZ"), had = qEnvironmentVariableIsSet("TZ")] {
            if (had)
                qputenv("TZ", saved);
            else
                qunsetenv("TZ");
        });
    qputenv("TZ", zone);
    const TSystemClock clock;
    for (int reading = 0; reading < 2; ++reading) {
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.Now();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(before <= now && now <= after);
        QCOMPARE(now.offsetFromUtc(), after.offsetFromUtc());
        // Its date and time of day, read as local time, are the same moment.
        QCOMPARE(QDateTime(now.date(), now.time()).toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    }
}

QTEST_MAIN(TestDaytimeService)
#include "tst_DaytimeService.moc"
