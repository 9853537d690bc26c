// The real kz-orba-cli serve with a web configuration, against the real tools: certificates
// made with openssl, password hashes with htpasswd -B, requests with curl, the listening socket
// handed over by systemd-socket-activate. Web configurations it must refuse, clients it must
// turn away, and a certificate renewed while it runs.
#include "tests/watching/watch_fixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

using namespace watch_test;

namespace {

// The outcome of one child process. status stays -1 if the process never started, was killed at
// the deadline or crashed; otherwise it holds the exit code.
struct Ran
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end without blocking this thread. It polls the process state every 10 ms
// with QTest::qWait, so Qt objects on this thread keep working while the tool runs. It kills the
// process once timeout_ms has passed.
Ran run(const QString &program, const QStringList &args, const QString &folder = {},
    int timeout_ms = 30000)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    Ran ran;
    // A program that does not start within 5 s gives status -1 and empty out and err.
    if (!process.waitForStarted(5000))
        return ran;
    // Standard input is closed at once, so a tool that reads it gets end-of-file instead of
    // waiting. openssl s_client in the renewal test relies on this to end after its handshake.
    process.closeWriteChannel();
    // The event loop runs meanwhile: the simulated receivers live on this thread.
    QDeadlineTimer deadline(timeout_ms);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    // A process still running at the deadline is killed. Qt reports a killed process as a crash,
    // so status becomes -1 below.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    // The exit code only counts for a normal exit; a crash or kill is folded into -1.
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output is read only after the process has ended; QProcess keeps it buffered until then.
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// A CA, a server certificate for localhost signed by it, a client certificate of the same CA
// and one of another CA, an expired server certificate, and the hash of a password: made once
// for the whole test.
struct Pki
{
    // Every file is made here, and openssl and curl run with it as their working folder. That is
    // why arguments and web configurations can name files bare, as server.crt or ca.crt.
    QTemporaryDir dir;
    QByteArray hash; // of "s3cret!" for "prometheus", by htpasswd -B
    bool ok = false;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Runs openssl in dir and, on failure, warns with its stderr, so a failing make() shows which
    // command broke.
    bool openssl(const QStringList &args)
    {
        const Ran ran = run(QStringLiteral("openssl"), args, dir.path());
        if (ran.status != 0)
            qWarning("openssl %s: %s", qPrintable(args.join(' ')), ran.err.constData());
        return ran.status == 0;
    }
    // A self-signed CA valid for two days, with an unencrypted key (-nodes), written as name.key
    // and name.crt.
    bool make_ca(const QString &name, const QString &cn)
    {
        return openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
            "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + cn });
    }
    bool make_signed(const QString &name, const QString &cn, const QString &ca)
    {
        // Rewritten with the same text on each call, so client certificates carry the same
        // alternative names as the server one.
        write_file(dir, "san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        return openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                   name + ".csr", "-subj", "/CN=" + cn })
            && openssl({ "x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey",
                ca + ".key", "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile",
                "san.ext" });
    }
    // Order matters: both CAs must exist before anything they sign, and server.csr from
    // make_signed is signed again below into expired.crt. ca.cnf, index.txt and serial are the
    // minimal database openssl ca needs; unlike x509 -req, it accepts explicit start and end
    // dates.
    bool make()
    {
        write_file(dir, "ca.cnf",
            "[ca]\ndefault_ca = c\n[c]\ndatabase = index.txt\nnew_certs_dir = .\n"
            "serial = serial\ndefault_md = sha256\npolicy = p\n[p]\ncommonName = supplied\n");
        write_file(dir, "index.txt", "");
        write_file(dir, "serial", "01\n");
        // stranger has the same common name as client but comes from other-ca, so only the chain
        // of trust tells them apart. renewed has its own name, so a renewal shows in the served
        // subject.
        if (!make_ca("ca", "kz test CA") || !make_ca("other-ca", "another CA")
            || !make_signed("server", "localhost", "ca")
            || !make_signed("client", "prometheus", "ca")
            || !make_signed("stranger", "prometheus", "other-ca")
            || !make_signed("renewed", "renewed", "ca"))
            return false;
        // expired.crt reuses the server's request and so the server's key: its validity window,
        // long past, is its only fault.
        if (!openssl({ "ca", "-batch", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key",
                "-in", "server.csr", "-out", "expired.crt", "-startdate", "20200101000000Z",
                "-enddate", "20200102000000Z", "-notext" }))
            return false;
        // -n prints user:hash to stdout instead of writing a file, -b takes the password from the
        // arguments, and -B makes a bcrypt hash. Its cost is lowered to 5 with -C to keep hashing
        // quick.
        const Ran htpasswd
            = run(QStringLiteral("htpasswd"), { "-nbB", "-C", "5", "prometheus", "s3cret!" });
        const QByteArray line = htpasswd.out.trimmed();
        // The hash is everything after the first colon. Without a colon, indexOf gives -1 and the
        // whole line is kept, which the prefix check below rejects.
        hash = line.mid(line.indexOf(':') + 1);
        // Only the bcrypt form htpasswd -B writes is accepted as a usable hash.
        return htpasswd.status == 0 && hash.startsWith("$2y$");
    }
};

// -s hides the progress meter while -S still prints errors to stderr. The body goes to stdout and
// -w appends a newline and the status code, so an empty 401 answer prints "\n401". --max-time
// keeps a stuck handshake well inside run's 30 s deadline.
QStringList curl_args(const QString &url, const QStringList &extra)
{
    return QStringList { "-s", "-S", "--max-time", "10", "-o", "-", "-w", "\n%{http_code}" } + extra
        + QStringList { url };
}

// What one curl request gave. status is 0 when no HTTP answer came, since curl then prints 000 for
// the code.
struct Fetched
{
    int curl = -1; // curl's exit status: 0 when an HTTP answer came
    int status = 0;
    QByteArray body;
    QByteArray err;
};

// Splits curl's output at its last newline: the body before it, the status code after it. The -w
// line always comes last, so a body with its own newlines stays whole.
Fetched curl(const QString &url, const QStringList &extra, const QString &folder)
{
    const Ran ran = run(QStringLiteral("curl"), curl_args(url, extra), folder);
    Fetched fetched;
    fetched.curl = ran.status;
    const qsizetype last = ran.out.lastIndexOf('\n');
    fetched.body = ran.out.left(last);
    fetched.status = ran.out.mid(last + 1).toInt();
    fetched.err = ran.err;
    return fetched;
}

} // namespace

// Each case starts its own exporter. pki and receivers are made once in initTestCase and shared by
// all cases, and fleet provides the receiver that receivers.txt names room.
class TestExporterTls : public QObject
{
    Q_OBJECT

    Pki pki;
    QString receivers;
    Fleet fleet;

    // Writes the configuration into pki.dir, next to the certificates and keys it names by bare
    // file name, and returns its path.
    QString web_config(const QString &name, const QString &text)
    {
        return write_file(pki.dir, name, text);
    }

private Q_SLOTS:
    // QSKIP here skips every case of the class when any of the three tools is missing, instead of
    // failing them one by one.
    void initTestCase()
    {
        for (const char *tool : { "openssl", "htpasswd", "curl" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        QVERIFY(pki.make());
        // Maps the name room to fleet's TCP receiver; every case passes this file with
        // --ports-file and probes target=room.
        receivers = write_file(fleet.dir, "receivers.txt", "room = " + fleet.tcp() + "\n");
    }

    // A web configuration that cannot be used is refused at start, naming its line or file, with
    // status 2, before anything listens.
    void unusable_web_configurations_are_refused_data()
    {
        // said is a fragment that must appear in the exporter's stderr; it need not be the whole
        // message.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("said");
        const QString tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
        QTest::newRow("unknown key") << "tls_server_config:\n  cert_file: server.crt\n"
                                        "  key_file: server.key\n  cert_fiel: x\n"
                                     << "line 4: unknown key cert_fiel";
        QTest::newRow("unknown top key") << "basic_auth_users: {}\nhttp_server_confg: {}\n"
                                         << "line 2: unknown key http_server_confg";
        QTest::newRow("a hash that is not bcrypt")
            << "basic_auth_users:\n  prometheus: $1$abc$def\n"
            << "line 2: the hash of prometheus is not a bcrypt hash";
        QTest::newRow("a plain password") << "basic_auth_users:\n  prometheus: s3cret!\n"
                                          << "line 2: the hash of prometheus is not a bcrypt hash";
        QTest::newRow("no key file")
            << "tls_server_config:\n  cert_file: server.crt\n"
            << "line 2: tls_server_config needs both cert_file and key_file";
        // Errors about a certificate or key file name the file's problem rather than a line of the
        // configuration.
        QTest::newRow("a missing certificate")
            << "tls_server_config:\n  cert_file: missing.crt\n  key_file: server.key\n"
            << "cannot read the certificate file";
        QTest::newRow("an expired certificate")
            << "tls_server_config:\n  cert_file: expired.crt\n  key_file: server.key\n"
            << "expired on 2020-01-02";
        QTest::newRow("a key of another certificate")
            << "tls_server_config:\n  cert_file: server.crt\n  key_file: client.key\n"
            << "is not the key of the certificate";
        QTest::newRow("a checked client without a CA")
            << tls + "  client_auth_type: RequireAndVerifyClientCert\n"
            << "line 4: client_auth_type checks client certificates: it needs client_ca_file";
        QTest::newRow("an unknown client auth type")
            << tls + "  client_auth_type: Sometimes\n"
            << "line 4: client_auth_type is Sometimes, not one of NoClientCert";
        QTest::newRow("an unknown version") << tls + "  min_version: SSL3\n"
                                            << "line 4: min_version is SSL3";
        // Only that some line is named is checked here, not the wording of the parse error.
        QTest::newRow("not YAML") << "tls_server_config: [\n"
                                  << "line ";
    }
    void unusable_web_configurations_are_refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, said);
        const QString file = web_config("bad.yml", text);
        // The listen address takes port 0, yet nothing may be opened: status 2 must come from
        // checking the configuration.
        const CliRun run = run_cli(
            { "--ports-file", receivers, "serve", "--listen", "127.0.0.1:0", "--web-config", file },
            own_folder);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        // No "serving" on stdout shows the exporter refused before it started listening.
        QVERIFY2(!run.out.contains("serving"), qPrintable(run.out));
    }

    // Over TLS with a password: only the right user and password are let in, on every path;
    // plain HTTP to the TLS port gets no answer.
    void clients_of_a_password_protected_exporter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        // curl trusts the test CA. ca.crt is found because curl runs in pki.dir.
        const QStringList tls { "--cacert", "ca.crt" };
        QTest::newRow("the right password")
            << "/probe?target=room" << tls + QStringList { "-u", "prometheus:s3cret!" } << 200;
        QTest::newRow("again, remembered")
            << "/metrics" << tls + QStringList { "-u", "prometheus:s3cret!" } << 200;
        QTest::newRow("no password") << "/probe?target=room" << tls << 401;
        QTest::newRow("a wrong password")
            << "/probe?target=room" << tls + QStringList { "-u", "prometheus:s3cret" } << 401;
        QTest::newRow("an empty password")
            << "/metrics" << tls + QStringList { "-u", "prometheus:" } << 401;
        QTest::newRow("a user not in the file")
            << "/metrics" << tls + QStringList { "-u", "grafana:s3cret!" } << 401;
        QTest::newRow("an Authorization that is not Basic")
            << "/metrics" << tls + QStringList { "-H", "Authorization: Bearer s3cret!" } << 401;
        QTest::newRow("Basic with broken base64")
            << "/metrics" << tls + QStringList { "-H", "Authorization: Basic !!!=" } << 401;
        QTest::newRow("Basic without a colon")
            << "/metrics" << tls + QStringList { "-H", "Authorization: Basic cHJvbWV0aGV1cw==" }
            << 401;
        // Without credentials even a path that is not served answers 401, not 404.
        QTest::newRow("a path not served, without password") << "/secret" << tls << 401;
        QTest::newRow("plain HTTP to the TLS port") << "plain" << QStringList() << 0;
    }
    void clients_of_a_password_protected_exporter()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, extra);
        QFETCH(int, status);
        // The bcrypt hash made in Pki::make is pasted as the value for the user prometheus.
        const QString file = web_config("tls-users.yml",
            "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
            "basic_auth_users:\n  prometheus: "
                + QString::fromLatin1(pki.hash) + "\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", receivers }, { "--web-config", file }));
        // With TLS configured, the exporter's base address must use https.
        QVERIFY2(exporter.base.startsWith("https://"), qPrintable(exporter.base));
        const QString port = QString::number(QUrl(exporter.base).port());
        const QString url = path == "plain" ? "http://127.0.0.1:" + port + "/metrics"
                                            : "https://localhost:" + port + path;
        // How much the receiver had received before this request, so a refused request can be
        // shown to send it nothing.
        const qsizetype asked = fleet.tcps.front()->model().received().size();
        const Fetched fetched = curl(url, extra, pki.dir.path());
        // For the plain-HTTP row, curl must fail without any status code.
        if (status == 0) {
            QVERIFY2(fetched.curl != 0 && fetched.status == 0, fetched.body.constData());
            return;
        }
        // Every other row needs a completed HTTP exchange, whatever its status.
        QVERIFY2(fetched.curl == 0, fetched.err.constData());
        QCOMPARE(fetched.status, status);
        if (status == 401) {
            // Nothing is said, and no line is opened.
            QVERIFY(!fetched.body.contains("kz_orba"));
            // An unchanged count shows the refused request never reached the receiver.
            QCOMPARE(fleet.tcps.front()->model().received().size(), asked);
        }
        // An admitted probe must also find the receiver answering.
        if (status == 200 && path.startsWith("/probe"))
            QVERIFY2(sample(fetched.body, "kz_orba_up") == 1, fetched.body.constData());
        // The exporter must shut down with exit status 0.
        QCOMPARE(exporter.stop(), 0);
    }

    // Client certificates checked against client_ca_file: none, one of the CA, one of another.
    void client_certificates_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("status");
        // Each row expects curl to finish with an HTTP status, so a refused client certificate
        // gets a 403 answer over an established connection rather than a failed handshake.
        QTest::newRow("required, none") << "RequireAndVerifyClientCert"
                                        << "" << 403;
        QTest::newRow("required, the CA's") << "RequireAndVerifyClientCert"
                                            << "client" << 200;
        QTest::newRow("required, another CA's") << "RequireAndVerifyClientCert"
                                                << "stranger" << 403;
        // VerifyClientCertIfGiven lets a client without a certificate in but still refuses one
        // that does not check out.
        QTest::newRow("if given, none") << "VerifyClientCertIfGiven"
                                        << "" << 200;
        QTest::newRow("if given, another CA's") << "VerifyClientCertIfGiven"
                                                << "stranger" << 403;
        // RequireAnyClientCert wants some certificate but does not check its CA, so stranger
        // passes while no certificate is refused.
        QTest::newRow("any, another CA's") << "RequireAnyClientCert"
                                           << "stranger" << 200;
        QTest::newRow("any, none") << "RequireAnyClientCert"
                                   << "" << 403;
    }
    void client_certificates()
    {
        QFETCH(QString, auth);
        QFETCH(QString, client);
        QFETCH(int, status);
        // client_ca_file is the test CA, so client's chain verifies and stranger's, from other-ca,
        // does not.
        const QString file = web_config("clients.yml",
            "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
            "  client_auth_type: "
                + auth + "\n  client_ca_file: ca.crt\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", receivers }, { "--web-config", file }));
        QStringList extra { "--cacert", "ca.crt" };
        // An empty client sends no certificate at all.
        if (!client.isEmpty())
            extra << "--cert" << client + ".crt"
                  << "--key" << client + ".key";
        const Fetched fetched
            = curl("https://localhost:" + QString::number(QUrl(exporter.base).port()) + "/metrics",
                extra, pki.dir.path());
        QVERIFY2(fetched.curl == 0, fetched.err.constData());
        QCOMPARE(fetched.status, status);
        QCOMPARE(exporter.stop(), 0);
    }

    // A certificate renewed in place is served to the next connection, without a restart; a
    // renewal that cannot be used leaves the last good one.
    void a_renewed_certificate_is_served_without_a_restart()
    {
        // A folder of its own, so replacing files here leaves pki.dir's server.crt and server.key
        // intact for the other cases.
        QTemporaryDir live;
        QVERIFY(QFile::copy(pki.path("server.crt"), live.filePath("server.crt")));
        QVERIFY(QFile::copy(pki.path("server.key"), live.filePath("server.key")));
        const QString file = write_file(live, "web.yml",
            "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
        Exporter exporter;
        QVERIFY(exporter.start({ "--ports-file", receivers }, { "--web-config", file }));
        const QString address = "localhost:" + QString::number(QUrl(exporter.base).port());
        // Each call opens a new TLS connection with openssl s_client and returns the subject line
        // of the certificate served to it.
        const auto subject = [&] {
            const Ran ran = run("openssl",
                { "s_client", "-connect", address, "-servername", "localhost" }, pki.dir.path());
            const qsizetype at = ran.out.indexOf("subject=");
            return ran.out.mid(at, ran.out.indexOf('\n', at) - at);
        };
        // openssl prints the subject with spaces around the equals sign, hence the form matched.
        QVERIFY2(subject().contains("CN = localhost"), subject().constData());
        // A half-written renewal (a new certificate, the old key) is not taken.
        QFile::remove(live.filePath("server.crt"));
        QVERIFY(QFile::copy(pki.path("renewed.crt"), live.filePath("server.crt")));
        // Gives the exporter time to see the new certificate, which does not match the key still
        // in place, before checking that the old pair is still served.
        QTest::qWait(1200);
        QVERIFY2(subject().contains("CN = localhost"), subject().constData());
        QFile::remove(live.filePath("server.key"));
        QVERIFY(QFile::copy(pki.path("renewed.key"), live.filePath("server.key")));
        // With the new key in place, the pair matches; QTRY retries for up to 10 s until a new
        // connection gets the renewed certificate.
        QTRY_VERIFY_WITH_TIMEOUT(subject().contains("CN = renewed"), 10000);
        QCOMPARE(exporter.stop(), 0);
    }

    // The listening socket systemd would hand over, from systemd-socket-activate: the exporter
    // serves on it, and its --listen is not opened.
    void serves_on_a_socket_handed_over()
    {
        const QString activate = QStandardPaths::findExecutable("systemd-socket-activate");
        if (activate.isEmpty())
            QSKIP("systemd-socket-activate is not installed");
        // Asks the system for a free port, then closes it so systemd-socket-activate can bind that
        // port itself.
        QTcpServer free_port;
        QVERIFY(free_port.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(free_port.serverPort());
        free_port.close();
        QProcess service;
        service.setProgram(activate);
        // The exporter is told to listen on port 1. The test only passes if it serves on the
        // socket it is handed and not on this address.
        service.setArguments({ "-l", "127.0.0.1:" + port, QString::fromUtf8(KZ_CLI_PATH),
            "--ports-file", receivers, "serve", "--listen", "127.0.0.1:1" });
        service.start();
        QVERIFY(service.waitForStarted(5000));
        // systemd-socket-activate listens at once and starts the program at the first
        // connection, in its own process (it execs).
        Http http;
        Http::Answer answer;
        // answer is assigned inside the retried expression, so the successful answer is kept for
        // the check below.
        QTRY_VERIFY_WITH_TIMEOUT(
            (answer = http.fetch("http://127.0.0.1:" + port + "/probe?target=room")).status == 200,
            10000);
        QCOMPARE(sample(answer.body, "kz_orba_up"), std::optional<double>(1));
        // After the exec the process is the exporter itself, so terminate sends it SIGTERM, and
        // the exit code below is the exporter's own.
        service.terminate();
        QVERIFY(service.waitForFinished(5000));
        QCOMPARE(service.exitCode(), 0);
        // The exporter keeps systemd-socket-activate's stdout after the exec, so its startup
        // message is read here.
        QVERIFY2(service.readAllStandardOutput().contains("the socket handed over"),
            "the exporter did not say where it serves");
    }
};

// A test main with a QCoreApplication and no GUI: the event loop that run and the simulators rely
// on still exists.
QTEST_GUILESS_MAIN(TestExporterTls)
#include "test_exporter_tls.moc"
