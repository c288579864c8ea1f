// Reasons in a user's words, from failures the system really reports: a full
// device, a folder even root cannot write, a missing file, a closed port and
// ffmpeg logs.

#include "platform/core/MessageWords.h"
#include "platform/core/NetworkHttpClient.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTcpServer>
#include <QTest>

class TestMessageWords : public QObject {
    Q_OBJECT

private slots:
    void reasonsOfRealFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full device") << "/dev/full" << "the disk is full";
        QTest::newRow("read-only folder") << "/sys/kernel/tessaly.txt" << "permission denied";
        QTest::newRow("missing file") << "read:/nonexistent-tessaly/a.srt" << "file not found";
        QTest::newRow("closed port") << "network" << "the server refused the connection";
        QTest::newRow("ffmpeg log, full disk")
            << "log:[mp4 @ 0x5] Error writing trailer\nav_interleaved_write_frame(): No space left on device\n"
            << "the disk is full";
        QTest::newRow("unknown text stays") << "log:Conversion failed!\nsomething new\n" << "something new";
    }

    void reasonsOfRealFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        QString got;
        if (failure == QLatin1String("/dev/full")) {
            QFile full(failure);
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QVERIFY(full.write("subtitle") < 0);
            got = MessageWords::reasonForFile(full.error(), full.errorString());
        } else if (failure.startsWith(QLatin1String("/sys"))) {
            QSaveFile file(failure);
            QVERIFY(!file.open(QIODevice::WriteOnly));
            got = MessageWords::reasonForFile(file.error(), file.errorString());
        } else if (failure.startsWith(QLatin1String("read:"))) {
            QFile file(failure.mid(5));
            QVERIFY(!file.open(QIODevice::ReadOnly));
            got = MessageWords::reasonForFile(file.error(), file.errorString());
        } else if (failure == QLatin1String("network")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            NetworkHttpClient http;
            const HttpResponse r = QCoro::waitFor(
                http.postJson(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), {}, "{}", 5000));
            QVERIFY(!r.error.isEmpty());
            got = MessageWords::reasonForText(r.error);
        } else {
            got = MessageWords::reasonForText(failure.mid(4));
        }
        QCOMPARE(got, reason);
    }

    void savedNamesFileAndFolder()
    {
        QCOMPARE(MessageWords::saved(QDir::homePath() + QStringLiteral("/Downloads/Tessaly/movie_PRO.srt")),
                 QStringLiteral("Saved movie_PRO.srt to ~/Downloads/Tessaly"));
        QCOMPARE(MessageWords::saved(QStringLiteral("/media/usb/out.mp4")), QStringLiteral("Saved out.mp4 to /media/usb"));
    }
};

QTEST_GUILESS_MAIN(TestMessageWords)
#include "tst_message_words.moc"
