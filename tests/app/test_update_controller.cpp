#include "FakeUpdateDriver.h"
#include "TestSupport.h"
#include "UpdateConfiguration.h"
#include "UpdateController.h"
#include "UpdateDriver.h"
#include "UpdateFeed.h"

#include <QJsonObject>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QSslKey>
#include <QSettings>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using Availability = AppUpdateController::Availability;

const QString soundFeed = QStringLiteral("https://updates.example.com/feed");
const QString soundKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());

// The application info with updates switched on; an undefined value leaves its key out.
QJsonObject switchedOn(const QJsonValue &feed, const QJsonValue &key = soundKey)
{
    QJsonObject info{{"TavrineUpdateEnabled", true}};
    for (const auto &[name, value] : {std::pair{"SUFeedURL", feed}, std::pair{"SUPublicEDKey", key}}) {
        if (!value.isUndefined()) {
            info.insert(QLatin1String(name), value);
        }
    }
    return info;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key newKey(const char *type, const char *parameter = nullptr)
{
    return Key(parameter ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, parameter)
                         : EVP_PKEY_Q_keygen(nullptr, nullptr, type),
               &EVP_PKEY_free);
}

QString publicKeyText(EVP_PKEY *key)
{
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length);
    return QString::fromLatin1(raw.toBase64());
}

// The feed as served: the signature line by `signer`, then `document`.
QByteArray signedFeed(EVP_PKEY *signer, const QByteArray &document)
{
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, signer);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(document.constData()), size_t(document.size()));
    EVP_MD_CTX_free(context);
    return signature.toBase64() + '\n' + document;
}

// An HTTPS server on 127.0.0.1 that answers every request with `body`, under a self-signed certificate.
class FeedServer : public QTcpServer
{
public:
    QByteArray body;
    bool declaresLength = true;
    QSslCertificate certificate;
    QSslKey privateKey;

    FeedServer()
    {
        const Key key = newKey("EC", "P-256");
        X509 *x509 = X509_new();
        X509_set_version(x509, 2);
        X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
        X509_NAME *name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(x509, name);
        X509_EXTENSION *names = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(x509, names, -1);
        X509_EXTENSION_free(names);
        X509_set_pubkey(x509, key.get());
        X509_sign(x509, key.get(), EVP_sha256());
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, x509);
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        const QByteArray pem(data, int(size));
        BIO_free(bio);
        X509_free(x509);
        certificate = QSslCertificate(pem);
        privateKey = QSslKey(pem.mid(pem.indexOf("-----BEGIN PRIVATE KEY")), QSsl::Ec);
        listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/feed").arg(serverPort())); }

    QSslConfiguration trustingClient() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({certificate});
        return configuration;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(privateKey);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n")) {
                return;
            }
            QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (declaresLength) {
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            }
            socket->write(head + "\r\n" + body);
            socket->disconnectFromHost();
        });
        socket->startServerEncryption();
    }
};

} // namespace

class UpdateControllerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

private slots:
    void switchValue()
    {
        const QJsonValue absent(QJsonValue::Undefined);
        for (const QJsonValue &off :
             {absent, QJsonValue(false), QJsonValue("no"), QJsonValue(""), QJsonValue(" yes"), QJsonValue(1)}) {
            QVERIFY2(!AppUpdateConfiguration::isEnabled(off), qPrintable(off.toVariant().toString()));
        }
        for (const QJsonValue &on : {QJsonValue(true), QJsonValue("tRuE"), QJsonValue("YES"), QJsonValue("1")}) {
            QVERIFY2(AppUpdateConfiguration::isEnabled(on), qPrintable(on.toVariant().toString()));
        }
    }

    void controllerDecidesOnce_data()
    {
        using Rows = TestTable<QJsonObject, bool, Availability>;
        const Rows rows;
        const Availability missingFeed = Availability::invalid("更新地址尚未配置。");
        const Availability insecureFeed = Availability::invalid("更新地址必须使用 HTTPS。");
        const Availability missingKey = Availability::invalid("更新签名公钥尚未配置。");
        const Availability badKey = Availability::invalid("更新签名公钥格式无效。");
        const QJsonValue absent(QJsonValue::Undefined);
        rows("shipped configuration", loadApplicationInfo(), false, Availability::disabled());
        rows("switched off", QJsonObject{{"TavrineUpdateEnabled", "no"}, {"SUFeedURL", soundFeed}}, false,
             Availability::disabled());
        rows("under test", switchedOn(soundFeed), true, Availability::disabled());
        rows("ready", switchedOn(soundFeed), false, Availability::ready());
        rows("scheme in upper case", switchedOn("HTTPS://updates.example.com/feed"), false, Availability::ready());
        rows("no feed", switchedOn(absent), false, missingFeed);
        rows("feed a number", switchedOn(7), false, missingFeed);
        rows("feed blank", switchedOn(" \n\t"), false, missingFeed);
        rows("feed with blanks around", switchedOn(" " + soundFeed + " "), false, missingFeed);
        rows("http feed", switchedOn("http://updates.example.com/feed"), false, insecureFeed);
        rows("feed without host", switchedOn("https:feed"), false, insecureFeed);
        rows("feed judged before key", switchedOn("http://updates.example.com/feed", absent), false, insecureFeed);
        rows("no key", switchedOn(soundFeed, absent), false, missingKey);
        rows("blank key", switchedOn(soundFeed, "  "), false, missingKey);
        rows("key not Base64", switchedOn(soundFeed, "not*base64"), false, badKey);
        rows("key with line break", switchedOn(soundFeed, soundKey + "\n"), false, badKey);
        rows("key with leading blank", switchedOn(soundFeed, " " + soundKey), false, badKey);
        rows("key without pad", switchedOn(soundFeed, soundKey.chopped(1)), false, badKey);
        rows("key of 31 bytes", switchedOn(soundFeed, QString::fromLatin1(QByteArray(31, 'k').toBase64())), false,
             badKey);
        rows("key of 33 bytes", switchedOn(soundFeed, QString::fromLatin1(QByteArray(33, 'k').toBase64())), false,
             badKey);
    }
    void controllerDecidesOnce()
    {
        const auto [info, underTest, expected] = TestTable<QJsonObject, bool, Availability>::fetch();
        QProcessEnvironment environment;
        if (underTest) {
            environment.insert("XCTestConfigurationFilePath", "");
        }
        const AppUpdateController controller(info, environment);
        QVERIFY(controller.availability() == expected);
        const bool ready = expected == Availability::ready();
        if (ready) {
            const AppUpdateConfiguration written{QUrl(info.value("SUFeedURL").toString()), soundKey};
            QVERIFY(AppUpdateConfiguration::resolve(info) == AppUpdateResolution::ready(written));
        }
        QCOMPARE(controller.driver() != nullptr, ready);
        // An idle updater can check at once; without one the command stays disabled.
        QCOMPARE(controller.canCheckForUpdates(), ready);
    }

    void controllerWithoutUpdateModule_data()
    {
        const TestTable<QString> rows;
        QVERIFY(writeFile(m_folder.filePath("libtavrine_update_driver.so"), "not a library"));
        rows("module missing", "/nonexistent/libtavrine_update_driver.so");
        rows("not a library", m_folder.filePath("libtavrine_update_driver.so"));
        rows("a library without the entry point",
             QLibraryInfo::path(QLibraryInfo::LibrariesPath) + "/libQt6Test.so." + QString::number(QT_VERSION_MAJOR));
    }
    void controllerWithoutUpdateModule()
    {
        const auto [modulePath] = TestTable<QString>::fetch();
        const AppUpdateController controller(switchedOn(soundFeed), QProcessEnvironment(), modulePath);
        // The user is told what the configuration would say, never what the library loader said.
        QVERIFY(controller.availability() == Availability::invalid("更新地址尚未配置。"));
        QVERIFY(!controller.driver());
        QVERIFY(!controller.canCheckForUpdates());
    }

    void controllerFollowsDriver()
    {
        auto owned = std::make_unique<FakeUpdateDriver>();
        FakeUpdateDriver *driver = owned.get();
        driver->canCheck = true;
        AppUpdateController controller(Availability::ready(), std::move(owned));
        QVERIFY(controller.canCheckForUpdates());
        QSignalSpy changes(&controller, &AppUpdateController::canCheckForUpdatesChanged);

        driver->handler(false);
        controller.checkForUpdates();
        QCOMPARE(driver->checks, 0);
        driver->handler(true);
        driver->handler(true);
        controller.checkForUpdates();
        QCOMPARE(driver->checks, 1);
        QCOMPARE(changes.count(), 2);
    }

    void checkOverHttps_data()
    {
        // document, signed by the feed's key, declares its length, newest publication time verified before (empty:
        // none) → outcome, text
        using Rows = TestTable<QByteArray, bool, bool, QString, UpdateCheckOutcome::Case, QString>;
        const Rows rows;
        const QString before = "2026-11-30T23:59:59Z";
        const QByteArray newer =
            R"({"version":"0.1.10","url":"https://example.com/get","published":"2026-12-01T08:00:00Z","notes":"快"})";
        rows("newer version", newer, true, true, "", UpdateCheckOutcome::Case::newerVersion, "发现新版本 0.1.10。");
        rows("same version", R"({"version":"0.1.9.0","url":"https://example.com/get","published":"2026-12-01T08:00:00Z"})",
             true, true, before, UpdateCheckOutcome::Case::upToDate, "当前已是最新版本。");
        rows("older version", R"({"version":"0.1.8","url":"https://example.com/get","published":"2026-12-01T08:00:00Z"})",
             true, true, "", UpdateCheckOutcome::Case::upToDate, "当前已是最新版本。");
        rows("the same feed again", newer, true, true, "2026-12-01T08:00:00Z", UpdateCheckOutcome::Case::newerVersion,
             "发现新版本 0.1.10。");
        const QString outdated = "收到的更新信息比之前检查到的旧，可能已被替换，已拒绝。";
        rows("an older feed served again", newer, true, true, "2026-12-01T08:00:01Z", UpdateCheckOutcome::Case::failed,
             outdated);
        rows("no publication time", R"({"version":"0.1.8","url":"https://example.com/get"})", true, true, "",
             UpdateCheckOutcome::Case::failed, "更新信息格式无效。");
        rows("publication time with an offset",
             R"({"version":"0.1.8","url":"https://example.com/get","published":"2026-12-01T08:00:00+08:00"})", true,
             true, "", UpdateCheckOutcome::Case::failed, "更新信息格式无效。");
        rows("signed by another key", newer, false, true, "", UpdateCheckOutcome::Case::failed,
             "更新信息的签名无效，已拒绝。");
        rows("download address not secure",
             R"({"version":"0.2.0","url":"http://example.com/get","published":"2026-12-01T08:00:00Z"})", true, true, "",
             UpdateCheckOutcome::Case::failed, "更新信息格式无效。");
        const QByteArray huge =
            R"({"version":"0.1.10","url":"https://example.com/get","published":"2026-12-01T08:00:00Z","notes":")" +
            QByteArray(UpdateFeed::maximumBytes, 'x') + "\"}";
        rows("oversize, declared", huge, true, true, "", UpdateCheckOutcome::Case::failed, "更新信息过大，已拒绝。");
        rows("oversize, streamed", huge, true, false, "", UpdateCheckOutcome::Case::failed, "更新信息过大，已拒绝。");
    }
    void checkOverHttps()
    {
        const auto [document, signedByFeedKey, declaresLength, newestBefore, kind, text] =
            TestTable<QByteArray, bool, bool, QString, UpdateCheckOutcome::Case, QString>::fetch();
        const Key feedKey = newKey("ED25519");
        const Key otherKey = newKey("ED25519");
        FeedServer server;
        QVERIFY(server.isListening());
        server.body = signedFeed(signedByFeedKey ? feedKey.get() : otherKey.get(), document);
        server.declaresLength = declaresLength;
        QTemporaryDir folder;
        const QString settingsFile = folder.filePath("settings.ini");
        if (!newestBefore.isEmpty())
            QSettings(settingsFile, QSettings::IniFormat).setValue(FeedUpdateDriver::newestFeedKey, newestBefore);

        std::optional<UpdateCheckOutcome> outcome;
        FeedUpdateDriver driver({server.url(), publicKeyText(feedKey.get())}, "0.1.9",
                                [&outcome](const UpdateCheckOutcome &reported) { outcome = reported; },
                                std::make_unique<QSettings>(settingsFile, QSettings::IniFormat));
        driver.setSslConfigurationForTesting(server.trustingClient());
        QList<bool> published;
        driver.observeCanCheckForUpdates([&published](bool canCheck) { published.append(canCheck); });
        driver.checkForUpdates();
        QVERIFY(!driver.canCheckForUpdates());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QCOMPARE(outcome->kind, kind);
        QCOMPARE(outcome->text, text);
        QCOMPARE(outcome->downloadURL.isValid(), kind == UpdateCheckOutcome::Case::newerVersion);
        QTRY_COMPARE(published, (QList<bool>{true, false, true}));
        // A verified feed's time is remembered; a refused one leaves what was there.
        const QString remembered =
            kind == UpdateCheckOutcome::Case::failed ? newestBefore : QStringLiteral("2026-12-01T08:00:00Z");
        QCOMPARE(QSettings(settingsFile, QSettings::IniFormat).value(FeedUpdateDriver::newestFeedKey).toString(),
                 remembered);
    }
};

QTEST_GUILESS_MAIN(UpdateControllerTest)
#include "test_update_controller.moc"
