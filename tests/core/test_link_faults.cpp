#include "LinkFixture.h"
#include "LinkedCoreFunctions.h"
#include "LoopbackRelay.h"

#include <QRandomGenerator>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

#include <vector>

namespace {

using Kind = TransferEventKind;
using namespace std::chrono_literals;

constexpr qint64 mebibyte = 1024 * 1024;
// Short, so that a silent peer is noticed well within a test's bounds; the library reads it once, at the
// first link of the process.
constexpr auto idleTimeout = 1500ms;
constexpr uint64_t throttledBytesPerSecond = 4 * mebibyte;
constexpr qint64 throttledFileBytes = 24 * mebibyte;
constexpr qint64 largeFileBytes = 200 * mebibyte;
// The host gives a stranger this long to greet; strangers that break the rules must be dropped well before.
constexpr auto greetingTimeLimit = 10s;

// A certificate of a key that no host of ours has, for a TLS server that poses as the host.
constexpr char impostorKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgJM1wb2AD3aItoSI5
Bg9BUVQXubdY6QCA8ADOmh0ct/KhRANCAAT0PEuaoCOTpjwZSljdfG1GgwOJpuBO
yxpRgOUwigcdYfgO3LeMRGsqYSDYKKafHKL4b9BaFRkXLEdEsvB8705H
-----END PRIVATE KEY-----
)";
constexpr char impostorCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBfTCCASOgAwIBAgIUA18iHaGYZe9ERCbMmXyxEEVoklwwCgYIKoZIzj0EAwIw
EzERMA8GA1UEAwwIaW1wb3N0b3IwIBcNMjYxMjA2MTczMTQyWhgPMjEyNjExMTIx
NzMxNDJaMBMxETAPBgNVBAMMCGltcG9zdG9yMFkwEwYHKoZIzj0CAQYIKoZIzj0D
AQcDQgAE9DxLmqAjk6Y8GUpY3XxtRoMDiabgTssaUYDlMIoHHWH4Dty3jERrKmEg
2Cimnxyi+G/QWhUZFyxHRLLwfO9OR6NTMFEwHQYDVR0OBBYEFD7hBT5ZYq5yeUJ1
KPqH1oYOKMdLMB8GA1UdIwQYMBaAFD7hBT5ZYq5yeUJ1KPqH1oYOKMdLMA8GA1Ud
EwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgWgUHkd51D8mU0OtTMTcFqIDc
nqQduagJHmwbywBz6RECIQDhki/h5sqgsD/O58eNF8hSUGzOAfdSA5QlN5L386tR
7A==
-----END CERTIFICATE-----
)";

QByteArray frameHeader(quint8 type, quint32 length)
{
    QByteArray header(1, char(type));
    for (int shift = 24; shift >= 0; shift -= 8) {
        header.append(char((length >> shift) & 0xff));
    }
    return header;
}

QByteArray randomBytes(qsizetype count, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = char(generator.bounded(256));
    }
    return bytes;
}

// A TLS client that takes any certificate, as a stranger on the network would.
std::unique_ptr<QSslSocket> connectedTlsStranger(quint16 port)
{
    auto socket = std::make_unique<QSslSocket>();
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setProtocol(QSsl::TlsV1_3OrLater);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForEncrypted(10'000)) {
        return nullptr;
    }
    return socket;
}

} // namespace

Q_DECLARE_METATYPE(Way)

class LinkFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TAVRINE_CORE_IDLE_TIMEOUT_MS", QByteArray::number(qint64(idleTimeout.count())));
        installTavrineCoreFunctions(linkedCoreFunctions());
    }

    // --- A link that goes away --------------------------------------------------------------------------------------

    void lostLinkMidTransferResumesWhenThePhoneIsBack_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addRow("%s", qPrintable(wayName(Way::hostToPhone))) << Way::hostToPhone;
        QTest::addRow("%s", qPrintable(wayName(Way::phoneToHost))) << Way::phoneToHost;
    }

    void lostLinkMidTransferResumesWhenThePhoneIsBack()
    {
        QFETCH(Way, way);
        LinkFixture link;
        link.host.start();
        LoopbackRelay relay(link.host.port());
        QVERIFY(relay.port() != 0);
        QVERIFY2(link.pair(withEndpointPort(link.host->pairingPayload(), relay.port())), qPrintable(link.describe()));
        relay.setBytesPerSecond(throttledBytesPerSecond);
        QTemporaryDir source;
        const QString path = writeTestFile(source.path(), QStringLiteral("video.mp4"), throttledFileBytes, 80);
        const QString id = QStringLiteral("interrupted");
        const QString inbox = link.receiverInbox(way);

        link.sendFile(way, path, QStringLiteral("video.mp4"), id);
        WAIT_FOR(link, mostBytesReported(link.receiverEvents(way), id) >= uint64_t(mebibyte));
        const qsizetype hostMark = link.host.events.size();
        const qsizetype phoneMark = link.phone.events.size();
        relay.cutConnections();
        WAIT_FOR(link, lastEvent(link.senderEvents(way), Kind::waitingForConnection, id) &&
                           lastEvent(link.receiverEvents(way), Kind::waitingForConnection, id) &&
                           countEvents(link.host.events.mid(hostMark), Kind::disconnected) == 1 &&
                           countEvents(link.phone.events.mid(phoneMark), Kind::disconnected) == 1);
        // The phone comes back by itself.
        WAIT_FOR(link, countEvents(link.host.events.mid(hostMark), Kind::paired) == 1 &&
                           countEvents(link.phone.events.mid(phoneMark), Kind::paired) == 1);
        VERIFY_ROUND(link, eventsOf(link.senderEvents(way), id), TransferDirection::sending, Kind::waitingForConnection,
                     uint64_t(throttledFileBytes));
        VERIFY_ROUND(link, eventsOf(link.receiverEvents(way), id), TransferDirection::receiving,
                     Kind::waitingForConnection, uint64_t(throttledFileBytes));
        const QStringList partial = partialFiles(inbox);
        QCOMPARE(partial.size(), 1);
        const qint64 held = QFileInfo(inbox + QLatin1Char('/') + partial.first()).size();
        QVERIFY2(held > 0, qPrintable(QString::number(held)));

        relay.setBytesPerSecond(0);
        const qsizetype senderMark = link.senderEvents(way).size();
        const qsizetype receiverMark = link.receiverEvents(way).size();
        link.sendFile(way, path, QStringLiteral("video.mp4"), id);
        WAIT_FOR(link, lastEvent(link.senderEvents(way).mid(senderMark), Kind::completed, id) &&
                           lastEvent(link.receiverEvents(way).mid(receiverMark), Kind::completed, id));
        link.pump();
        const QList<TransferEvent> received = eventsOf(link.receiverEvents(way).mid(receiverMark), id);
        VERIFY_ROUND(link, eventsOf(link.senderEvents(way).mid(senderMark), id), TransferDirection::sending,
                     Kind::completed, uint64_t(throttledFileBytes));
        VERIFY_ROUND(link, received, TransferDirection::receiving, Kind::completed, uint64_t(throttledFileBytes));
        QCOMPARE(received.first().transferredBytes, uint64_t(held));
        QCOMPARE(received.last().fileName, QStringLiteral("video.mp4"));
        QCOMPARE(fileSha256(inbox + QStringLiteral("/video.mp4")), fileSha256(path));
        QCOMPARE(partialFiles(inbox), QStringList());
    }

    void silentPeerIsNoticedAndThePhoneComesBack()
    {
        LinkFixture link;
        link.host.start();
        LoopbackRelay relay(link.host.port());
        QVERIFY(relay.port() != 0);
        QVERIFY2(link.pair(withEndpointPort(link.host->pairingPayload(), relay.port())), qPrintable(link.describe()));

        // A quiet link that is healthy stays up across several idle timeouts.
        QVERIFY2(!link.waitUntil(
                     [&] {
                         return countEvents(link.host.events, Kind::disconnected) +
                                    countEvents(link.phone.events, Kind::disconnected) >
                                0;
                     },
                     3 * idleTimeout),
                 qPrintable(link.describe()));

        // The network goes silent: nothing arrives either way, and nothing says the link ended.
        relay.setRefusingConnections(true);
        relay.silenceConnections();
        QVERIFY2(link.waitUntil(
                     [&] {
                         return countEvents(link.host.events, Kind::disconnected) == 1 &&
                                countEvents(link.phone.events, Kind::disconnected) == 1;
                     },
                     4 * idleTimeout + 2s),
                 qPrintable(link.describe()));
        QVERIFY(!link.host->isConnected());

        relay.setRefusingConnections(false);
        WAIT_FOR(link,
                 countEvents(link.host.events, Kind::paired) == 2 && countEvents(link.phone.events, Kind::paired) == 2);
        QVERIFY2(link.roundTrip(), qPrintable(link.describe()));
    }

    void endingOneSideMidTransferIsPromptAndTheOtherSideWaits_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("hostEnds");
        for (const Way way : {Way::hostToPhone, Way::phoneToHost}) {
            QTest::addRow("%s, host ends", qPrintable(wayName(way))) << way << true;
            QTest::addRow("%s, phone ends", qPrintable(wayName(way))) << way << false;
        }
    }

    void endingOneSideMidTransferIsPromptAndTheOtherSideWaits()
    {
        QFETCH(Way, way);
        QFETCH(bool, hostEnds);
        LinkFixture link;
        link.host.start();
        LoopbackRelay relay(link.host.port());
        QVERIFY(relay.port() != 0);
        QVERIFY2(link.pair(withEndpointPort(link.host->pairingPayload(), relay.port())), qPrintable(link.describe()));
        relay.setBytesPerSecond(throttledBytesPerSecond);
        QTemporaryDir source;
        const QString path = writeTestFile(source.path(), QStringLiteral("clip.mov"), throttledFileBytes, 85);
        const QString id = QStringLiteral("cut-short");
        link.sendFile(way, path, QStringLiteral("clip.mov"), id);
        WAIT_FOR(link, mostBytesReported(link.receiverEvents(way), id) >= uint64_t(mebibyte));

        // The application quits while the file moves: the object goes away without a hang.
        QElapsedTimer clock;
        clock.start();
        if (hostEnds) {
            link.host.stop();
        } else {
            link.phone.stop();
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("ending took %1 ms").arg(clock.elapsed())));

        QList<TransferEvent> &survivor = hostEnds ? link.phone.events : link.host.events;
        WAIT_FOR(link,
                 lastEvent(survivor, Kind::waitingForConnection, id) && countEvents(survivor, Kind::disconnected) == 1);
        const TransferDirection direction =
            (way == Way::hostToPhone) == hostEnds ? TransferDirection::receiving : TransferDirection::sending;
        VERIFY_ROUND(link, eventsOf(survivor, id), direction, Kind::waitingForConnection, uint64_t(throttledFileBytes));
    }

    // --- Management beside a large file -----------------------------------------------------------------------------

    void managementAnswersDoNotWaitForALargeFile_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addRow("file %s", qPrintable(wayName(Way::hostToPhone))) << Way::hostToPhone;
        QTest::addRow("file %s", qPrintable(wayName(Way::phoneToHost))) << Way::phoneToHost;
    }

    void managementAnswersDoNotWaitForALargeFile()
    {
        QFETCH(Way, way);
        LinkFixture link;
        QVERIFY2(link.pair(), qPrintable(link.describe()));
        QTemporaryDir source;
        const QString path = writeTestFile(source.path(), QStringLiteral("backup.tar"), largeFileBytes, 90);
        QVERIFY(!path.isEmpty());
        const QString id = QStringLiteral("large");

        link.sendFile(way, path, QStringLiteral("backup.tar"), id);
        WAIT_FOR(link, mostBytesReported(link.senderEvents(way), id) > 0);
        QElapsedTimer clock;
        clock.start();
        const QString listing = link.host->requestManagement(QStringLiteral("listFiles"), R"({"path":"/DCIM"})");
        const QString deletion =
            link.host->requestManagement(QStringLiteral("deleteFiles"), R"({"paths":["/DCIM/IMG_0001.jpg"]})");
        WAIT_FOR(link, link.phone.requests.size() == 2);
        QCOMPARE(link.phone.requests[0].requestId, listing);
        QCOMPARE(link.phone.requests[1].requestId, deletion);
        const QString files = QStringLiteral(R"({"files":[{"name":"IMG_0001.jpg","size":1024}]})");
        QVERIFY(link.phone->respondManagement(listing, true, files, QString()));
        QVERIFY(link.phone->respondManagement(deletion, false, QStringLiteral("{}"), QStringLiteral("Read-only")));
        WAIT_FOR(link, link.host.responses.size() == 2);
        const qint64 answeredAfter = clock.elapsed();
        link.pump();
        QVERIFY2(!lastEvent(link.senderEvents(way), Kind::completed, id) &&
                     !lastEvent(link.receiverEvents(way), Kind::completed, id),
                 "the answers came only after the whole file");
        const uint64_t receivedWhenAnswered = mostBytesReported(link.receiverEvents(way), id);
        QCOMPARE(link.host.responses[0],
                 (ManagementResponse{listing, QStringLiteral("listFiles"), true, files, QString()}));
        QCOMPARE(link.host.responses[1], (ManagementResponse{deletion, QStringLiteral("deleteFiles"), false,
                                                             QStringLiteral("{}"), QStringLiteral("Read-only")}));

        QVERIFY2(link.waitUntil(
                     [&] {
                         return lastEvent(link.senderEvents(way), Kind::completed, id) &&
                                lastEvent(link.receiverEvents(way), Kind::completed, id);
                     },
                     120s),
                 qPrintable(link.describe()));
        qInfo("answers after %lld ms, with %llu of %lld bytes received; file after %lld ms", answeredAfter,
              static_cast<unsigned long long>(receivedWhenAnswered), largeFileBytes, clock.elapsed());
        VERIFY_ROUND(link, eventsOf(link.senderEvents(way), id), TransferDirection::sending, Kind::completed,
                     uint64_t(largeFileBytes));
        QCOMPARE(fileSha256(link.receiverInbox(way) + QStringLiteral("/backup.tar")), fileSha256(path));
    }

    // --- Hosts that are not ours, phones that are not the paired one ------------------------------------------------

    void impostorHostWithAnotherKeyHearsNoGreeting()
    {
        LinkFixture link;
        link.host.start();
        const QString url = link.host->pairingPayload();
        const quint16 port = endpointPort(url);
        link.host.stop();
        HostSide &impostor = link.addHost(QStringLiteral("Impostor"));
        impostor.start();
        if (impostor.port() != port) {
            QSKIP("the second host could not take the first one's port");
        }

        link.phone.pair(url);
        WAIT_FOR(link, countEvents(link.phone.events, Kind::failed) >= 1);
        const TransferEvent failure = *lastEvent(link.phone.events, Kind::failed);
        QCOMPARE(failure.direction, TransferDirection::none);
        QVERIFY2(failure.message.contains(QStringLiteral("key")), qPrintable(failure.message));
        QCOMPARE(kindNames(link.phone.events), QStringList({"failed"}));
        QCOMPARE(kindNames(impostor.events), QStringList());

        // The impostor is an ordinary host for its own phone.
        PhoneSide &own = link.addPhone(QStringLiteral("Impostor's phone"));
        own.pair(impostor->pairingPayload());
        WAIT_FOR(link, countEvents(impostor.events, Kind::awaitingConfirmation) == 1);
        QCOMPARE(lastEvent(impostor.events, Kind::awaitingConfirmation)->peerName, QStringLiteral("Impostor's phone"));
        QCOMPARE(kindNames(link.phone.events), QStringList({"failed"}));
    }

    void impostorTlsServerGetsNotAByteFromThePhone()
    {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("Qt has no TLS backend here");
        }
        LinkFixture link;
        link.host.start();
        const QString url = link.host->pairingPayload();
        link.host.stop();

        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(QByteArray(impostorCertificate)));
        configuration.setPrivateKey(QSslKey(QByteArray(impostorKey), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setProtocol(QSsl::TlsV1_3OrLater);
        QSslServer impostor;
        impostor.setSslConfiguration(configuration);
        if (!impostor.listen(QHostAddress::LocalHost, endpointPort(url))) {
            QSKIP("another program took the host's port");
        }
        int connections = 0;
        int handshakes = 0;
        qint64 bytes = 0;
        connect(&impostor, &QSslServer::startedEncryptionHandshake, this, [&](QSslSocket *socket) {
            ++connections;
            connect(socket, &QSslSocket::encrypted, this, [&] { ++handshakes; });
            connect(socket, &QSslSocket::readyRead, this, [&bytes, socket] { bytes += socket->readAll().size(); });
        });

        link.phone.pair(url);
        WAIT_FOR(link, countEvents(link.phone.events, Kind::failed) >= 1 && connections >= 1);
        QVERIFY2(lastEvent(link.phone.events, Kind::failed)->message.contains(QStringLiteral("key")),
                 qPrintable(lastEvent(link.phone.events, Kind::failed)->message));
        // The phone walked away inside the handshake: no greeting, no token, nothing of the user's.
        QCOMPARE(handshakes, 0);
        QCOMPARE(bytes, qint64(0));
        QCOMPARE(kindNames(link.phone.events), QStringList({"failed"}));
    }

    void wrongTokenIsRefusedAndTheRightPhonePairs()
    {
        LinkFixture link;
        link.host.start();
        const QString url = link.host->pairingPayload();
        QString token = pairingItem(url, QStringLiteral("token"));
        QVERIFY(!token.isEmpty());
        token[0] = token[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

        PhoneSide &stranger = link.addPhone(QStringLiteral("Stranger"));
        stranger.pair(withPairingItem(url, QStringLiteral("token"), token));
        WAIT_FOR(link, countEvents(stranger.events, Kind::failed) == 1);
        QCOMPARE(kindNames(stranger.events), QStringList({"failed"}));
        QCOMPARE(stranger.events.first().direction, TransferDirection::none);
        // The host weighed the greeting before the phone heard of the refusal: all it reported is in.
        link.pump();
        QCOMPARE(kindNames(link.host.events), QStringList());

        // The host goes on waiting for the phone that scanned the code.
        QVERIFY2(link.pair(url), qPrintable(link.describe()));
        QCOMPARE(kindNames(link.host.events), QStringList({"connecting", "awaitingConfirmation", "paired"}));
        for (const TransferEvent &event : std::as_const(link.host.events)) {
            QCOMPARE(event.peerName, QStringLiteral("Test phone"));
        }
        QCOMPARE(kindNames(stranger.events), QStringList({"failed"}));
    }

    // --- Strangers on the host's port -------------------------------------------------------------------------------

    void strangersBytesLeaveTheHostWorking_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("droppedAtOnce");

        QTest::newRow("plain TCP, random bytes") << false << randomBytes(4096, 1) << true;
        QTest::newRow("plain TCP, a web request")
            << false << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << true;
        QTest::newRow("TLS, oversized frame header") << true << frameHeader(1, 0xFFFFFFFFu) << true;
        QTest::newRow("TLS, unknown frame type") << true << frameHeader(0xEE, 16) + QByteArray(16, 'x') << true;
        QTest::newRow("TLS, greeting with an oversized text field")
            << true << frameHeader(1, 9) + QByteArray("\x01\xff\xff\xff\x00", 5) + QByteArray(4, 'x') << true;
        QTest::newRow("TLS, random bytes") << true << randomBytes(64 * 1024, 2) << false;
    }

    void strangersBytesLeaveTheHostWorking()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, droppedAtOnce);
        if (tls && !QSslSocket::supportsSsl()) {
            QSKIP("Qt has no TLS backend here");
        }
        LinkFixture link;
        link.host.start();
        std::unique_ptr<QTcpSocket> stranger;
        if (tls) {
            stranger = connectedTlsStranger(link.host.port());
            QVERIFY2(stranger, "the TLS handshake with the host did not complete");
        } else {
            stranger = std::make_unique<QTcpSocket>();
            stranger->connectToHost(QStringLiteral("127.0.0.1"), link.host.port());
            QVERIFY(stranger->waitForConnected(5000));
        }
        stranger->write(bytes);
        stranger->flush();
        if (droppedAtOnce) {
            QVERIFY2(stranger->state() == QAbstractSocket::UnconnectedState || stranger->waitForDisconnected(5000),
                     "the host kept a connection that broke the rules");
        }

        QVERIFY2(link.pair(), qPrintable(link.describe()));
        QCOMPARE(kindNames(link.host.events), QStringList({"connecting", "awaitingConfirmation", "paired"}));
        for (const TransferEvent &event : std::as_const(link.host.events)) {
            QCOMPARE(event.peerName, QStringLiteral("Test phone"));
        }
        QVERIFY2(link.roundTrip(), qPrintable(link.describe()));
    }

    void silentStrangersDoNotHoldOffThePhone()
    {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("Qt has no TLS backend here");
        }
        LinkFixture link;
        link.host.start();
        // Seven strangers that say nothing: six before TLS, one after; the host takes up to eight at once.
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        for (int index = 0; index < 6; ++index) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), link.host.port());
            QVERIFY(socket->waitForConnected(5000));
            strangers.push_back(std::move(socket));
        }
        auto tlsStranger = connectedTlsStranger(link.host.port());
        QVERIFY2(tlsStranger, "the TLS handshake with the host did not complete");
        strangers.push_back(std::move(tlsStranger));

        QElapsedTimer clock;
        clock.start();
        QVERIFY2(link.pair(), qPrintable(link.describe()));
        QVERIFY2(clock.elapsed() < std::chrono::milliseconds(greetingTimeLimit).count() / 2,
                 qPrintable(QStringLiteral("pairing took %1 ms").arg(clock.elapsed())));
        QCOMPARE(kindNames(link.host.events), QStringList({"connecting", "awaitingConfirmation", "paired"}));

        // Their time to greet runs out, and the host lets them go.
        QVERIFY2(link.waitUntil(
                     [&] {
                         return std::all_of(strangers.begin(), strangers.end(), [](const auto &socket) {
                             return socket->state() == QAbstractSocket::UnconnectedState;
                         });
                     },
                     greetingTimeLimit + 5s),
                 "the host kept connections that never greeted");
        QCOMPARE(kindNames(link.host.events), QStringList({"connecting", "awaitingConfirmation", "paired"}));
        QVERIFY(link.host->isConnected());
    }

    void hostStopsWithoutWaitingForStrangers()
    {
        LinkFixture link;
        link.host.start();
        QTcpSocket stranger;
        stranger.connectToHost(QStringLiteral("127.0.0.1"), link.host.port());
        QVERIFY(stranger.waitForConnected(5000));
        // Let the host take the connection in before it is asked to stop.
        QVERIFY(!stranger.waitForDisconnected(200));

        QElapsedTimer clock;
        clock.start();
        link.host.stop();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("stopping took %1 ms").arg(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(LinkFaultsTest)
#include "test_link_faults.moc"
