#include "LinkFixture.h"
#include "LinkedCoreFunctions.h"
#include "LoopbackRelay.h"
#include "TavrineCoreError.h"

#include <QRandomGenerator>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TAVRINE_ASAN_HEAP 1
#endif
#endif
#ifndef TAVRINE_ASAN_HEAP
#include <malloc.h>
#endif

namespace {

using Kind = TransferEventKind;
using namespace std::chrono_literals;

// Short, so that a silent peer is noticed well within a test's bounds; the library reads it once, at the
// first link of the process.
constexpr auto idleTimeout = 1500ms;
// The host gives a stranger this long to greet; strangers that break the rules must be dropped well before.
constexpr auto greetingTimeLimit = 3s;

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

// Bytes the heap holds now; the sanitizer's own count where it replaces the allocator, since freed memory it keeps
// in quarantine would otherwise look like a leak.
qint64 liveHeapBytes()
{
#ifdef TAVRINE_ASAN_HEAP
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

// Connections that never greet: the silent ones say nothing, the slow ones dribble the start of a TLS record, a
// byte a second. Whatever the host closes is opened again at once, as an attacker would do.
class StrangerCrowd : public QObject
{
public:
    StrangerCrowd(quint16 port, int silent, int slow) : m_port(port)
    {
        for (int index = 0; index < silent + slow; ++index) {
            open(index < slow);
        }
        QObject::connect(&m_dribble, &QTimer::timeout, this, [this] {
            static const QByteArray recordStart("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
            for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
                const int sent = socket->property("sent").toInt();
                if (socket->property("slow").toBool() && socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(recordStart.mid(sent % recordStart.size(), 1));
                    socket->setProperty("sent", sent + 1);
                }
            }
        });
        m_dribble.start(1000);
    }
    ~StrangerCrowd() override
    {
        m_closing = true;
        for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
            socket->disconnect(this);
        }
    }

    int connected() const
    {
        const QList<QTcpSocket *> sockets = findChildren<QTcpSocket *>();
        return int(std::count_if(sockets.begin(), sockets.end(), [](const QTcpSocket *socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
    }

private:
    void open(bool slow)
    {
        auto *socket = new QTcpSocket(this);
        socket->setProperty("slow", slow);
        QObject::connect(socket, &QTcpSocket::stateChanged, this, [this, socket, slow](auto state) {
            if (state == QAbstractSocket::UnconnectedState && !m_closing) {
                socket->deleteLater();
                QTimer::singleShot(0, this, [this, slow] { open(slow); });
            }
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    const quint16 m_port;
    QTimer m_dribble;
    bool m_closing = false;
};

// A peer that holds the pairing token or the trusted phone's secret, greets, then sends one frame over and over as
// fast as the host takes it, and reads nothing. When the host drops it, it greets again.
class Flooder
{
public:
    Flooder(quint16 port, quint8 helloMode, const QString &proof, const QByteArray &frame)
        : m_port(port), m_helloMode(helloMode), m_proof(proof.toUtf8()), m_frame(frame)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Flooder()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 bytesSent() const { return m_bytesSent; }
    int greetings() const { return m_greetings; }

private:
    static QByteArray field(const QByteArray &text)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(quint32(text.size()), bytes.data());
        return bytes + text;
    }

    void run()
    {
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
        const QByteArray hello = QByteArray(1, char(m_helloMode)) + field(m_proof) + field("Flooder") + field("flooder");
        const QByteArray greeting = frameHeader(1, quint32(hello.size())) + hello;
        const QByteArray flood = m_frame.repeated(int(64 * 1024 / m_frame.size()));
        while (!m_stop) {
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const timeval sendTimeout{0, 100'000};
            ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            SSL *ssl = SSL_new(context);
            SSL_set_fd(ssl, socket);
            if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                SSL_connect(ssl) == 1 && SSL_write(ssl, greeting.constData(), int(greeting.size())) > 0) {
                ++m_greetings;
                while (!m_stop) {
                    const int written = SSL_write(ssl, flood.constData(), int(flood.size()));
                    if (written > 0) {
                        m_bytesSent += written;
                    } else if (SSL_get_error(ssl, written) != SSL_ERROR_WANT_WRITE) {
                        break;
                    }
                }
            }
            SSL_free(ssl);
            ::close(socket);
        }
        SSL_CTX_free(context);
    }

public:
    static QByteArray managementRequest()
    {
        const QByteArray payload = field("flood") + field("files.list") + field("{}");
        return frameHeader(32, quint32(payload.size())) + payload;
    }

private:
    const quint16 m_port;
    const quint8 m_helloMode;
    const QByteArray m_proof;
    const QByteArray m_frame;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_bytesSent = 0;
    std::atomic<int> m_greetings = 0;
    std::thread m_thread;
};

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
        const QByteArray ownPort = qgetenv("TAVRINE_CORE_PORT");
        qputenv("TAVRINE_CORE_PORT", QByteArray::number(link.host.storedPort));
        impostor.start();
        qputenv("TAVRINE_CORE_PORT", ownPort);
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

    void crowdOfSilentAndSlowStrangersCannotKeepThePhoneOut()
    {
        LinkFixture link;
        QVERIFY2(link.pair(), qPrintable(link.describe()));
        const QString material = link.phone->trustedConnectionMaterial().value_or(QString());
        link.phone.stop();
        WAIT_FOR(link, countEvents(link.host.events, Kind::disconnected) == 1);

        StrangerCrowd crowd(link.host.port(), 50, 50);
        WAIT_FOR(link, crowd.connected() == 100, 10s);
        QElapsedTimer clock;
        clock.start();
        link.phone.events.clear();
        link.phone.reconnect(material);
        WAIT_FOR(link, link.bothSidesCount(Kind::paired, 2) || countEvents(link.phone.events, Kind::paired) == 1, 2s);
        WAIT_FOR(link, countEvents(link.host.events, Kind::paired) == 2, 2s - std::chrono::milliseconds(clock.elapsed()));
        QVERIFY2(link.roundTrip(), qPrintable(link.describe()));
    }

    void floodFromOnePeerLeavesTheHostsMemoryBoundedAndThePhoneWorking_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("answersPileUp");
        // Each ping asks for a pong; pongs owed are one, however many pings came.
        QTest::newRow("pairing token, pings") << false << frameHeader(6, 0) << false;
        // Requests over the limit are refused at once; a peer that never reads those refusals is dropped.
        QTest::newRow("trusted secret, management requests") << true << Flooder::managementRequest() << true;
    }

    void floodFromOnePeerLeavesTheHostsMemoryBoundedAndThePhoneWorking()
    {
        QFETCH(bool, trusted);
        QFETCH(QByteArray, frame);
        QFETCH(bool, answersPileUp);
        LinkFixture link;
        QString material;
        if (trusted) {
            QVERIFY2(link.pair(), qPrintable(link.describe()));
            material = link.phone->trustedConnectionMaterial().value_or(QString());
            link.phone.stop();
        } else {
            link.host.start();
        }
        const QString proof = trusted ? link.host->trustedPeerSecret().value_or(QString())
                                      : pairingItem(link.host->pairingPayload(), QStringLiteral("token"));
        const qint64 atRest = liveHeapBytes();
        qint64 most = atRest;
        {
            Flooder flooder(link.host.port(), trusted ? 2 : 1, proof, frame);
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 10'000) {
                link.pump();
                most = std::max(most, liveHeapBytes());
                QTest::qWait(20);
            }
            QVERIFY2(flooder.bytesSent() > 4 * mebibyte, qPrintable(QString::number(flooder.bytesSent())));
            if (answersPileUp) {
                // It stopped reading long before the idle timeout ran out, several times over.
                QVERIFY2(flooder.greetings() >= 2, qPrintable(QString::number(flooder.greetings())));
            }
        }
        QVERIFY2(most - atRest < 64 * mebibyte,
                 qPrintable(QStringLiteral("grew by %1 MiB").arg((most - atRest) / mebibyte)));

        // The phone comes back, or pairs taking over from the flooder, and works.
        if (trusted) {
            link.phone.reconnect(material);
            WAIT_FOR(link, link.host->isConnected() && countEvents(link.phone.events, Kind::paired) == 2);
        } else {
            QVERIFY2(link.pair(), qPrintable(link.describe()));
        }
        QVERIFY2(link.roundTrip(), qPrintable(link.describe()));
    }

    void portTakenAtStartFailsClearlyAndTheNextStartGetsThePhoneBack()
    {
        LinkFixture link;
        QVERIFY2(link.pair(), qPrintable(link.describe()));
        link.host.stop();
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, link.host.storedPort));
        try {
            link.host.startAgain();
            QFAIL("the host started elsewhere than on the port its phone knows");
        } catch (const TavrineCoreError &error) {
            QCOMPARE(error.kind(), TavrineCoreError::Case::ServiceStart);
            QVERIFY2(error.details().contains(QString::number(link.host.storedPort)), qPrintable(error.details()));
        }
        QVERIFY(!link.host.object);

        squatter.close();
        link.host.startAgain();
        QCOMPARE(link.host.port(), link.host.storedPort);
        WAIT_FOR(link, countEvents(link.host.events, Kind::paired) == 1);
        QVERIFY2(link.roundTrip(), qPrintable(link.describe()));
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
