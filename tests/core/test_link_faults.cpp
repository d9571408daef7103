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

// Short, so that a silent peer is noticed well within a test's bounds; the library reads it once, at the
// first link of the process.
constexpr auto idleTimeout = 1500ms;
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

// A plain TCP client on the host's port, as a stranger on the network would be; none when it could not connect.
std::unique_ptr<QTcpSocket> connectedTcpStranger(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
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
        const QString id = QStringLiteral("interrupted");
        const QString path = link.startThrottledTransfer(way, QStringLiteral("video.mp4"), id);
        QVERIFY2(!path.isEmpty(), qPrintable(link.describe()));
        link.relay->cutConnections();
        WAIT_FOR(link, link.bothEndsReported(way, Kind::waitingForConnection, id) &&
                           link.bothSidesCount(Kind::disconnected, 1));
        // The phone comes back by itself.
        WAIT_FOR(link, link.bothSidesCount(Kind::paired, 2));
        VERIFY_TRANSFER(link, way, id, Kind::waitingForConnection, throttledFileBytes);
        const QStringList partial = partialFiles(link.receiver(way).inbox());
        QCOMPARE(partial.size(), 1);
        const qint64 held = QFileInfo(link.receiver(way).inboxFile(partial.first())).size();
        QVERIFY2(held > 0, qPrintable(QString::number(held)));

        VERIFY_NO_PROBLEM(link, link.resumeProblem(way, path, QStringLiteral("video.mp4"), id, uint64_t(held)));
    }

    void silentPeerIsNoticedAndThePhoneComesBack()
    {
        LinkFixture link;
        QVERIFY2(link.pairThroughRelay(0), qPrintable(link.describe()));

        // A quiet link that is healthy stays up across several idle timeouts.
        QVERIFY2(!link.waitUntil([&] { return !link.bothSidesCount(Kind::disconnected, 0); }, 3 * idleTimeout),
                 qPrintable(link.describe()));

        // The network goes silent: nothing arrives either way, and nothing says the link ended.
        link.relay->setRefusingConnections(true);
        link.relay->silenceConnections();
        WAIT_FOR(link, link.bothSidesCount(Kind::disconnected, 1), 4 * idleTimeout + 2s);
        QVERIFY(!link.host->isConnected());

        link.relay->setRefusingConnections(false);
        WAIT_FOR(link, link.bothSidesCount(Kind::paired, 2));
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
        const QString id = QStringLiteral("cut-short");
        QVERIFY2(!link.startThrottledTransfer(way, QStringLiteral("clip.mov"), id).isEmpty(),
                 qPrintable(link.describe()));

        // The application quits while the file moves: the object goes away without a hang.
        QElapsedTimer clock;
        clock.start();
        if (hostEnds) {
            link.host.stop();
        } else {
            link.phone.stop();
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("ending took %1 ms").arg(clock.elapsed())));

        const bool senderEnds = (way == Way::hostToPhone) == hostEnds;
        const LinkSide &survivor = senderEnds ? link.receiver(way) : link.sender(way);
        WAIT_FOR(link, lastEvent(survivor.events, Kind::waitingForConnection, id) &&
                           countEvents(survivor.events, Kind::disconnected) == 1);
        VERIFY_ROUND(link, survivor.round(id), senderEnds ? TransferDirection::receiving : TransferDirection::sending,
                     Kind::waitingForConnection, throttledFileBytes);
    }

    // --- Hosts that are not ours, phones that are not the paired one ------------------------------------------------

    void impostorHostWithAnotherKeyHearsNoGreeting()
    {
        LinkFixture link;
        link.host.start();
        const QString url = link.host->pairingPayload();
        link.host.stop();
        HostSide &impostor = link.addHost(QStringLiteral("Impostor"));
        impostor.start();
        if (impostor.port() != link.host.storedPort) {
            QSKIP("the second host could not take the first one's port");
        }

        link.phone.pair(url);
        WAIT_FOR(link, countEvents(link.phone.events, Kind::failed) >= 1);
        QCOMPARE(kindNames(link.phone.events), QStringList({"failed"}));
        QCOMPARE(link.phone.events.first().direction, TransferDirection::none);
        QVERIFY2(link.phone.events.first().message.contains(QStringLiteral("key")),
                 qPrintable(link.phone.events.first().message));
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
        QCOMPARE(kindNames(link.phone.events), QStringList({"failed"}));
        QVERIFY2(link.phone.events.first().message.contains(QStringLiteral("key")),
                 qPrintable(link.phone.events.first().message));
        // The phone walked away inside the handshake: no greeting, no token, nothing of the user's.
        QCOMPARE(handshakes, 0);
        QCOMPARE(bytes, qint64(0));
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
        VERIFY_NO_PROBLEM(link, pairingProblem(link.host.events, link.phone.deviceName));
        QCOMPARE(kindNames(stranger.events), QStringList({"failed"}));
    }

    // --- Strangers on the host's port -------------------------------------------------------------------------------

    void strangersLeaveTheHostWorking_data()
    {
        QTest::addColumn<int>("plainStrangers");
        QTest::addColumn<int>("tlsStrangers");
        QTest::addColumn<QByteArray>(
            "bytes"); // what each says; the silent ones wait for their time to greet to run out
        QTest::addColumn<bool>("droppedAtOnce");

        QTest::newRow("plain TCP, random bytes") << 1 << 0 << randomBytes(4096, 1) << true;
        QTest::newRow("plain TCP, a web request")
            << 1 << 0 << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << true;
        QTest::newRow("TLS, oversized frame header") << 0 << 1 << frameHeader(1, 0xFFFFFFFFu) << true;
        QTest::newRow("TLS, unknown frame type") << 0 << 1 << frameHeader(0xEE, 16) + QByteArray(16, 'x') << true;
        QTest::newRow("TLS, greeting with an oversized text field")
            << 0 << 1 << frameHeader(1, 9) + QByteArray("\x01\xff\xff\xff\x00", 5) + QByteArray(4, 'x') << true;
        QTest::newRow("TLS, random bytes") << 0 << 1 << randomBytes(64 * 1024, 2) << false;
        // The host takes up to eight strangers at once.
        QTest::newRow("seven silent strangers, six before TLS and one after") << 6 << 1 << QByteArray() << false;
    }

    void strangersLeaveTheHostWorking()
    {
        QFETCH(int, plainStrangers);
        QFETCH(int, tlsStrangers);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, droppedAtOnce);
        if (tlsStrangers > 0 && !QSslSocket::supportsSsl()) {
            QSKIP("Qt has no TLS backend here");
        }
        LinkFixture link;
        link.host.start();
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        for (int index = 0; index < plainStrangers + tlsStrangers; ++index) {
            auto &stranger = strangers.emplace_back(index < plainStrangers ? connectedTcpStranger(link.host.port())
                                                                           : connectedTlsStranger(link.host.port()));
            QVERIFY2(stranger, "a stranger could not reach the host");
            stranger->write(bytes);
            stranger->flush();
            if (droppedAtOnce) {
                QVERIFY2(stranger->state() == QAbstractSocket::UnconnectedState || stranger->waitForDisconnected(5000),
                         "the host kept a connection that broke the rules");
            }
        }

        QElapsedTimer clock;
        clock.start();
        QVERIFY2(link.pair(), qPrintable(link.describe()));
        QVERIFY2(clock.elapsed() < std::chrono::milliseconds(greetingTimeLimit).count() / 2,
                 qPrintable(QStringLiteral("pairing took %1 ms").arg(clock.elapsed())));
        VERIFY_NO_PROBLEM(link, pairingProblem(link.host.events, link.phone.deviceName));
        QVERIFY2(link.roundTrip(), qPrintable(link.describe()));
        if (!bytes.isEmpty()) {
            return;
        }

        // Their time to greet runs out, and the host lets them go.
        const auto allGone = [&] {
            return std::all_of(strangers.begin(), strangers.end(), [](const auto &stranger) {
                return stranger->state() == QAbstractSocket::UnconnectedState;
            });
        };
        QVERIFY2(link.waitUntil(allGone, greetingTimeLimit + 5s), "the host kept connections that never greeted");
        VERIFY_NO_PROBLEM(link, pairingProblem(link.host.events, link.phone.deviceName));
        QVERIFY(link.host->isConnected());
    }

    void hostStopsWithoutWaitingForStrangers()
    {
        LinkFixture link;
        link.host.start();
        const auto stranger = connectedTcpStranger(link.host.port());
        QVERIFY(stranger);
        // Let the host take the connection in before it is asked to stop.
        QVERIFY(!stranger->waitForDisconnected(200));

        QElapsedTimer clock;
        clock.start();
        link.host.stop();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("stopping took %1 ms").arg(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(LinkFaultsTest)
#include "test_link_faults.moc"
