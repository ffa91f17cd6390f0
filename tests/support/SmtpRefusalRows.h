/*
 * Fills a Qt Test data table with one refusal per row, to be called from a test's data function. A
 * row pairs the stage and the server's reply with the two texts expected then.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QtTest>

namespace tesslane::test {

// The server's refusal at each stage of the plain dialogue, the box it brings and the progress
// text shown while the box is open: one table for the dialogue's tests and the window's.
inline void AddSmtpRefusalRows() {
    // 0 refuses the greeting, 1 HELO, 2 MAIL, 3 RCPT, 4 DATA and 5 the finished message. Each row
    // below must stream its values in the order and with the types of these columns.
    QTest::addColumn<int>("stage");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("progress");
    QTest::newRow("greeting 421") << 0 << QByteArray("421 shutting down\r\n")
                                  << QStringLiteral("SMTP Server reported error on connect.")
                                  << QStringLiteral("Saying Hello to server");
    QTest::newRow("greeting 554") << 0 << QByteArray("554 go away\r\n")
                                  << QStringLiteral("SMTP Server reported error on connect.")
                                  << QStringLiteral("Saying Hello to server");
    // This box alone quotes the server's reply, line end included.
    QTest::newRow("HELO 501") << 1 << QByteArray("501 bad name\r\n")
                              << QStringLiteral("HELO didn't work:501 bad name\r\n")
                              << QStringLiteral("Starting mail send");
    // The progress text is already that of the next step: a refused MAIL shows the one for the
    // recipient.
    QTest::newRow("MAIL 451") << 2 << QByteArray("451 try later\r\n")
                              << QStringLiteral("MAIL not accepted")
                              << QStringLiteral("Sending recipient data");
    QTest::newRow("RCPT 550") << 3 << QByteArray("550 no such user\r\n")
                              << QStringLiteral("RCPT not accepted")
                              << QStringLiteral("Starting data transfer");
    QTest::newRow("DATA 503") << 4 << QByteArray("503 bad sequence\r\n")
                              << QStringLiteral("DATA not accepted")
                              << QStringLiteral("Sending data");
    QTest::newRow("end of data 552")
        << 5 << QByteArray("552 too big\r\n") << QStringLiteral("Something sucked...")
        << QStringLiteral("Closing connection");
}

}  // namespace tesslane::test
