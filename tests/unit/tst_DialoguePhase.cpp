#include <QtTest>

#include "client/DialoguePhase.h"

using namespace tesslane;

class TestDialoguePhase : public QObject {
    Q_OBJECT
  private slots:
    void listensUntilItBeginsToEnd();
    void endsOnce();
    void aReplyOverdueIsSaidOnceAndNotAfterTheEnd();
    void eachReplyHasItsStagesLimit();
    void anUnreadReplyHasOneGracePerReply();
};

void TestDialoguePhase::listensUntilItBeginsToEnd() {
    TDialoguePhase d(nullptr);
    QVERIFY(!d.Running());
    QVERIFY(!d.Listening());
    // With none running there is nothing to stop listening to.
    d.StopListening();
    QVERIFY(!d.Running());
    d.Begin();
    QVERIFY(d.Running());
    QVERIFY(d.Listening());
    d.StopListening();
    QVERIFY(d.Running());
    QVERIFY(!d.Listening());
    // A new dialogue listens again.
    QVERIFY(d.End());
    d.Begin();
    QVERIFY(d.Listening());
}

void TestDialoguePhase::endsOnce() {
    TDialoguePhase d(nullptr);
    QVERIFY(!d.End());
    d.Begin();
    QVERIFY(d.End());
    QVERIFY(!d.End());
    QVERIFY(!d.Running());
    d.Begin();
    d.StopListening();
    QVERIFY(d.End());
    QVERIFY(!d.End());
}

void TestDialoguePhase::aReplyOverdueIsSaidOnceAndNotAfterTheEnd() {
    int overdue = 0;
    TDialoguePhase d([&] { ++overdue; });
    d.Begin();
    d.AwaitReply(10);
    QTRY_COMPARE(overdue, 1);
    QTest::qWait(50);
    QCOMPARE(overdue, 1);
    // Neither a reply that came nor an end leaves its limit running.
    d.AwaitReply(10);
    d.StopWaiting();
    d.AwaitReply(10);
    QVERIFY(d.End());
    QTest::qWait(50);
    QCOMPARE(overdue, 1);
}

void TestDialoguePhase::eachReplyHasItsStagesLimit() {
    TDialoguePhase d(nullptr);
    d.Begin();
    d.AwaitReply(60000);
    QCOMPARE(d.ReplyLimitMs(), 60000);
    d.AwaitReply(5000);
    QCOMPARE(d.ReplyLimitMs(), 5000);
    d.End();
}

void TestDialoguePhase::anUnreadReplyHasOneGracePerReply() {
    int overdue = 0;
    TDialoguePhase d([&] { ++overdue; });
    d.Begin();
    d.AwaitReply(20);
    QTRY_COMPARE(overdue, 1);
    // The grace runs the limit once more, and the limit told stays the stage's.
    QVERIFY(d.GraceForUnreadReply());
    QCOMPARE(d.ReplyLimitMs(), 20);
    QTRY_COMPARE(overdue, 2);
    QVERIFY(!d.GraceForUnreadReply());
    QTest::qWait(60);
    QCOMPARE(overdue, 2);
    // The next reply awaited has a grace of its own.
    d.AwaitReply(20);
    QTRY_COMPARE(overdue, 3);
    QVERIFY(d.GraceForUnreadReply());
    QVERIFY(d.End());
    QTest::qWait(60);
    QCOMPARE(overdue, 3);
}

QTEST_MAIN(TestDialoguePhase)
#include "tst_DialoguePhase.moc"
