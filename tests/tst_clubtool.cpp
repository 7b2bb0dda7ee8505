// trelvin-club against a throwaway PostgreSQL, and the club link's rules.

#include "pgserver.h"

#include "data/serverschema.h"
#include "sync/authorityfetch.h"
#include "sync/clubinvite.h"
#include "sync/clubjoin.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

class TestClubTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void linkRoundTrip();
    void badLinksAreRefused_data();
    void badLinksAreRefused();
    void rolesForCalls_data();
    void rolesForCalls();

    void initTwiceChangesNothingTheSecondTime();
    void operatorsJoinRotateAndLeave();
    void listAndStatus();
    void webRoleReadsNothingElse();
    void wrongUseAndUnreachableServer();
    void localClusterWithItsOwnAuthority();
    void authorityIsFetchedOnlyWhenItMatches();

private:
    Run tool(const QStringList &arguments) const;
    // Opens a connection with `password`; empty when it opened, else the error.
    QString logIn(const QString &role, const QString &password, const QString &sql = QString()) const;

    PgServer server;
    QString adminInfo;
};

void TestClubTool::initTestCase()
{
    const QString failure = server.start();
    if (!failure.isEmpty())
        QFAIL(qPrintable(failure));
    adminInfo = server.conninfo(QStringLiteral("admin"), QStringLiteral("postgres"));
}

void TestClubTool::cleanupTestCase()
{
    server.stop();
}

Run TestClubTool::tool(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TRELVIN_CLUBTOOL), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString TestClubTool::logIn(const QString &role, const QString &password, const QString &sql) const
{
    static int count = 0;
    const QString name = QStringLiteral("login-%1").arg(++count);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(server.conninfo(role) + QStringLiteral(" password=") + password);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!sql.isEmpty() && !query.exec(sql))
                failure = query.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

void TestClubTool::linkRoundTrip()
{
    ClubInvite::Link link;
    link.role = QStringLiteral("n7ncs");
    link.password = QStringLiteral("Abcdefghijklmnop0123456789ABCDEF");
    link.host = QStringLiteral("club.example.org");
    link.port = 5433;
    link.database = QStringLiteral("trelvin");
    link.caSha256 = QString(64, QLatin1Char('a'));
    const QString line = ClubInvite::make(link);
    QCOMPARE(line, QStringLiteral("trelvin-club://n7ncs:Abcdefghijklmnop0123456789ABCDEF@club.example.org:5433/"
                                  "trelvin?ca=sha256:")
                       + QString(64, QLatin1Char('a')));
    QString problem;
    const std::optional<ClubInvite::Link> back =
        ClubInvite::parse(QStringLiteral("  ") + line + QStringLiteral("\n"), &problem);
    QVERIFY2(back, qPrintable(problem));
    QCOMPARE(back->role, link.role);
    QCOMPARE(back->password, link.password);
    QCOMPARE(back->host, link.host);
    QCOMPARE(back->port, 5433);
    QCOMPARE(back->database, link.database);
    QCOMPARE(back->caSha256, link.caSha256);

    // Without a pinned authority, and on the default port, an IPv6 address.
    link.caSha256.clear();
    link.port = 5432;
    link.host = QStringLiteral("2001:db8::5");
    const std::optional<ClubInvite::Link> plain = ClubInvite::parse(ClubInvite::make(link));
    QVERIFY(plain);
    QCOMPARE(plain->host, link.host);
    QVERIFY(plain->caSha256.isEmpty());
    QCOMPARE(ClubInvite::conninfo(*plain, QStringLiteral("/tmp/it's ca.pem")),
             QStringLiteral("host=2001:db8::5 port=5432 dbname=trelvin user=n7ncs sslmode=verify-full "
                            "sslrootcert='/tmp/it\\'s ca.pem'"));
}

void TestClubTool::badLinksAreRefused_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("problem");
    const QString pw = QStringLiteral("Abcdefghijklmnop0123456789ABCDEF");
    const QString ca = QStringLiteral("?ca=sha256:") + QString(64, QLatin1Char('0'));
    QTest::newRow("other scheme") << "postgresql://n7ncs:" + pw + "@h/trelvin"
                                  << "This is not a club link: it must begin with trelvin-club://.";
    QTest::newRow("no password") << "trelvin-club://n7ncs@h/trelvin"
                                 << "The club link's password is missing or damaged.";
    QTest::newRow("short password") << "trelvin-club://n7ncs:short@h/trelvin"
                                    << "The club link's password is missing or damaged.";
    QTest::newRow("quote in password") << "trelvin-club://n7ncs:" + pw + "%27x@h/trelvin"
                                       << "The club link's password is missing or damaged.";
    QTest::newRow("role with a space") << "trelvin-club://n7%20ncs:" + pw + "@h/trelvin"
                                       << "The club link's operator name is missing or damaged.";
    QTest::newRow("upper-case role") << "trelvin-club://N7NCS:" + pw + "@h/trelvin"
                                     << "The club link's operator name is missing or damaged.";
    QTest::newRow("no host") << "trelvin-club://n7ncs:" + pw + "@/trelvin"
                             << "The club link's server name is missing or damaged.";
    QTest::newRow("host with a space") << "trelvin-club://n7ncs:" + pw + "@a%20b/trelvin"
                                       << "The club link's server name is missing or damaged.";
    QTest::newRow("port zero") << "trelvin-club://n7ncs:" + pw + "@h:0/trelvin"
                               << "The club link's port is not a port.";
    QTest::newRow("no database") << "trelvin-club://n7ncs:" + pw + "@h/"
                                 << "The club link's database name is missing or damaged.";
    QTest::newRow("database with a quote") << "trelvin-club://n7ncs:" + pw + "@h/tr'elvin"
                                           << "The club link's database name is missing or damaged.";
    QTest::newRow("short fingerprint") << "trelvin-club://n7ncs:" + pw + "@h/trelvin?ca=sha256:abc"
                                       << "The club link's certificate fingerprint is damaged.";
    QTest::newRow("other digest") << "trelvin-club://n7ncs:" + pw + "@h/trelvin?ca=md5:" + QString(64, QLatin1Char('0'))
                                  << "The club link's certificate fingerprint is damaged.";
    QTest::newRow("second ca") << "trelvin-club://n7ncs:" + pw + "@h/trelvin" + ca
                                      + "&ca=sha256:" + QString(64, QLatin1Char('1'))
                               << "The club link holds \"ca\", which a club link does not have.";
    QTest::newRow("libpq option smuggled") << "trelvin-club://n7ncs:" + pw + "@h/trelvin" + ca + "&sslmode=disable"
                                           << "The club link holds \"sslmode\", which a club link does not have.";
    QTest::newRow("too long") << "trelvin-club://n7ncs:" + pw + "@h/trelvin?x=" + QString(1100, QLatin1Char('x'))
                              << "The club link is longer than a club link can be.";
}

void TestClubTool::badLinksAreRefused()
{
    QFETCH(QString, link);
    QFETCH(QString, problem);
    QString said;
    QVERIFY(!ClubInvite::parse(link, &said));
    QCOMPARE(said, problem);
}

void TestClubTool::rolesForCalls_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("role");
    QTest::newRow("plain") << "N7NCS"
                           << "n7ncs";
    QTest::newRow("portable") << "N7NCS/P"
                              << "n7ncs_p";
    QTest::newRow("prefix") << " VE7/N7NCS "
                            << "ve7_n7ncs";
    QTest::newRow("digit first") << "2E0ABC"
                                 << "op_2e0abc";
    QTest::newRow("only marks") << "//--"
                                << "";
    QTest::newRow("quote") << "N7'; DROP"
                           << "n7_drop";
}

void TestClubTool::rolesForCalls()
{
    QFETCH(QString, call);
    QFETCH(QString, role);
    QCOMPARE(ClubInvite::roleForCall(call), role);
}

void TestClubTool::initTwiceChangesNothingTheSecondTime()
{
    const Run first =
        tool({QStringLiteral("init"), QStringLiteral("--club"), QStringLiteral("ARC"), QStringLiteral("--host"),
              QStringLiteral("127.0.0.1"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(first.status == 0, qPrintable(first.err));
    for (const char *line : {"made the role trelvin_club", "made the role trelvin_member", "made the role trelvin_web",
                             "made the database trelvin, owned by trelvin_club", "noted the club's club: ARC",
                             "noted the club's host: 127.0.0.1"})
        QVERIFY2(first.out.contains(QLatin1String(line)), line);
    QVERIFY(first.out.contains(
        QStringLiteral("brought the club's tables from version 0 to %1").arg(ServerSchema::Version)));
    QVERIFY(first.out.contains(QStringLiteral("through the firewall")));

    const Run second =
        tool({QStringLiteral("init"), QStringLiteral("--club"), QStringLiteral("ARC"), QStringLiteral("--host"),
              QStringLiteral("127.0.0.1"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(second.status, 0);
    QVERIFY2(second.out.startsWith(QStringLiteral("The club ARC is set up on this server already: nothing to change.")),
             qPrintable(second.out));
    QVERIFY(!second.out.contains(QStringLiteral("made ")));

    // The tables are the owner's; only the club's roles may connect.
    QCOMPARE(server.admin(QStringLiteral("DO $$ BEGIN IF (SELECT pg_get_userbyid(relowner) FROM pg_class WHERE relname "
                                         "= 'trelvin_change') <> 'trelvin_club' THEN RAISE EXCEPTION 'owner'; END IF; "
                                         "IF has_database_privilege('public', 'trelvin', 'CONNECT') THEN RAISE "
                                         "EXCEPTION 'public'; END IF; END $$")),
             QString());

    // A database of that name that is not the club's is left alone.
    QCOMPARE(server.admin(QStringLiteral("CREATE DATABASE other"), QStringLiteral("postgres")), QString());
    const Run foreign =
        tool({QStringLiteral("init"), QStringLiteral("--club"), QStringLiteral("ARC"), QStringLiteral("--database"),
              QStringLiteral("other"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(foreign.status, 1);
    QVERIFY2(foreign.err.contains(QStringLiteral("The database other exists and belongs to admin, not trelvin_club.")),
             qPrintable(foreign.err));
    QVERIFY(foreign.err.contains(QStringLiteral("Run init again once that is mended.")));
}

void TestClubTool::operatorsJoinRotateAndLeave()
{
    const Run added =
        tool({QStringLiteral("add-operator"), QStringLiteral("N7NCS"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(added.status == 0, qPrintable(added.err));
    QVERIFY(added.out.contains(QStringLiteral("made the log-in n7ncs in trelvin_member")));
    const std::optional<ClubInvite::Link> link = ClubInvite::parse(PgServer::clubLinkIn(added.out));
    QVERIFY2(link, qPrintable(added.out));
    QCOMPARE(link->role, QStringLiteral("n7ncs"));
    QCOMPARE(link->host, QStringLiteral("127.0.0.1"));
    QCOMPARE(link->port, server.port());
    QCOMPARE(link->database, QStringLiteral("trelvin"));
    QCOMPARE(link->password.size(), 32);
    // The QR code under it, in half blocks.
    QVERIFY(added.out.contains(QChar(0x2588)));

    // The member reads and adds to the journal, and rewrites nothing.
    QCOMPARE(logIn(link->role, link->password, QStringLiteral("SELECT count(*) FROM trelvin_change")), QString());
    QVERIFY(
        logIn(link->role, link->password, QStringLiteral("DELETE FROM trelvin_change")).contains("permission denied"));

    const Run again =
        tool({QStringLiteral("add-operator"), QStringLiteral("n7ncs"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(again.status, 1);
    QVERIFY(again.err.contains(QStringLiteral("n7ncs already has a log-in on this server. For a new link, run: "
                                              "trelvin-club rotate n7ncs")));
    QVERIFY(PgServer::clubLinkIn(again.out).isEmpty());

    const Run rotated = tool({QStringLiteral("rotate"), QStringLiteral("N7NCS"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(rotated.status == 0, qPrintable(rotated.err));
    const std::optional<ClubInvite::Link> fresh = ClubInvite::parse(PgServer::clubLinkIn(rotated.out));
    QVERIFY(fresh);
    QVERIFY(fresh->password != link->password);
    QVERIFY(logIn(link->role, link->password).contains(QStringLiteral("password authentication failed")));
    QCOMPARE(logIn(fresh->role, fresh->password), QString());

    const Run removed =
        tool({QStringLiteral("remove-operator"), QStringLiteral("N7NCS"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(removed.status == 0, qPrintable(removed.err));
    QVERIFY(removed.out.contains(QStringLiteral("closed the log-in n7ncs; its changes stay on the server")));
    QVERIFY(PgServer::clubLinkIn(removed.out).isEmpty());
    QVERIFY(logIn(fresh->role, fresh->password).contains(QStringLiteral("not permitted to log in")));

    const Run unknown =
        tool({QStringLiteral("remove-operator"), QStringLiteral("K0NONE"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(unknown.status, 1);
    QVERIFY(unknown.err.contains(QStringLiteral("k0none is not an operator of this club")));
    // An administrator's own role is no operator, whatever its rights.
    const Run admin = tool({QStringLiteral("rotate"), QStringLiteral("admin"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(admin.status, 1);

    // Rotating a removed operator lets it in again, with the new link only.
    const Run back = tool({QStringLiteral("rotate"), QStringLiteral("N7NCS"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(back.status, 0);
    const std::optional<ClubInvite::Link> backLink = ClubInvite::parse(PgServer::clubLinkIn(back.out));
    QVERIFY(backLink);
    QCOMPARE(logIn(backLink->role, backLink->password), QString());
}

void TestClubTool::listAndStatus()
{
    QCOMPARE(
        tool({QStringLiteral("add-operator"), QStringLiteral("K7LOG"), QStringLiteral("--admin"), adminInfo}).status,
        0);
    QCOMPARE(
        tool({QStringLiteral("remove-operator"), QStringLiteral("K7LOG"), QStringLiteral("--admin"), adminInfo}).status,
        0);
    // One change of n7ncs's program, and one after a gap: 2 and 3 never came.
    QCOMPARE(server.admin(QStringLiteral(
                 "INSERT INTO trelvin_net (id, started, ncs, origin) VALUES (repeat('a', 32), now(), 'N7NCS', "
                 "repeat('b', 32)); "
                 "INSERT INTO trelvin_change (id, net, origin, oseq, kind, call, status, logged, made, writer) VALUES "
                 "(repeat('1', 32), repeat('a', 32), repeat('b', 32), 1, 'entry', 'W1AW', 0, false, now(), 'n7ncs'), "
                 "(repeat('2', 32), repeat('a', 32), repeat('b', 32), 4, 'entry', 'W1AX', 0, false, now(), 'n7ncs')")),
             QString());
    // The server writes `writer` itself: the rows above are the administrator's.
    QCOMPARE(server.admin(QStringLiteral("ALTER TABLE trelvin_change DISABLE TRIGGER trelvin_change_kept; "
                                         "UPDATE trelvin_change SET writer = 'n7ncs'; "
                                         "ALTER TABLE trelvin_change ENABLE TRIGGER trelvin_change_kept")),
             QString());

    const Run list = tool({QStringLiteral("list"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(list.status == 0, qPrintable(list.err));
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("k7log")));
    QVERIFY(lines.at(1).contains(QStringLiteral("closed")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("none")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("n7ncs")));
    QVERIFY(lines.at(2).contains(QStringLiteral("yes")));
    QVERIFY(lines.at(2).contains(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"))));

    const Run status = tool({QStringLiteral("status"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(status.status == 0, qPrintable(status.err));
    QVERIFY(status.out.contains(QStringLiteral("schema version:          %1").arg(ServerSchema::Version)));
    QVERIFY(status.out.contains(QStringLiteral("operators:               2 (1 may log in)")));
    QVERIFY(status.out.contains(QStringLiteral("changes in the last hour: 2 (2 in all)")));
    QVERIFY2(
        status.out.contains(QStringLiteral("oldest gap:              n7ncs's program bbbbbbbb skipped changes 2 to 3")),
        qPrintable(status.out));
}

void TestClubTool::webRoleReadsNothingElse()
{
    const Run web = tool({QStringLiteral("web-role"), QStringLiteral("--admin"), adminInfo});
    QVERIFY2(web.status == 0, qPrintable(web.err));
    static const QRegularExpression conninfo(QStringLiteral("^host=127\\.0\\.0\\.1 port=%1 dbname=trelvin "
                                                            "user=trelvin_web password=([A-Za-z0-9]{32})$")
                                                 .arg(server.port()),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = conninfo.match(web.out);
    QVERIFY2(match.hasMatch(), qPrintable(web.out));
    QCOMPARE(logIn(QStringLiteral("trelvin_web"), match.captured(1)), QString());
    QVERIFY(logIn(QStringLiteral("trelvin_web"), match.captured(1),
                  QStringLiteral("INSERT INTO trelvin_meta VALUES "
                                 "('x', 'y')"))
                .contains(QStringLiteral("permission denied")));
    // The page's views, and no table.
    QCOMPARE(logIn(QStringLiteral("trelvin_web"), match.captured(1),
                   QStringLiteral("SELECT n.id, e.call, p.lat, c.club FROM trelvin_web_net n, trelvin_web_entry e, "
                                  "trelvin_web_place p, trelvin_web_club c")),
             QString());
    QVERIFY(logIn(QStringLiteral("trelvin_web"), match.captured(1), QStringLiteral("SELECT 1 FROM trelvin_change"))
                .contains(QStringLiteral("permission denied")));
}

void TestClubTool::wrongUseAndUnreachableServer()
{
    const Run none = tool({});
    QCOMPARE(none.status, 2);
    QVERIFY(none.err.startsWith(QStringLiteral("trelvin-club: say what to do.")));
    QVERIFY(none.err.contains(QStringLiteral("Usage: trelvin-club <command> [options]")));
    QCOMPARE(tool({QStringLiteral("grant")}).status, 2);
    QCOMPARE(tool({QStringLiteral("add-operator")}).err,
             QStringLiteral("trelvin-club: add-operator takes one call sign.\n"));
    QCOMPARE(tool({QStringLiteral("list"), QStringLiteral("--port"), QStringLiteral("99999")}).status, 2);
    QCOMPARE(tool({QStringLiteral("list"), QStringLiteral("--database"), QStringLiteral("x'; drop")}).status, 2);
    const Run noClub = tool({QStringLiteral("init"), QStringLiteral("--admin"), adminInfo});
    QCOMPARE(noClub.status, 1);
    QVERIFY(noClub.err.contains(QStringLiteral("Name the club: trelvin-club init --club ARC")));

    const Run down =
        tool({QStringLiteral("status"), QStringLiteral("--admin"),
              QStringLiteral("host=127.0.0.1 port=%1 user=admin dbname=postgres").arg(PgServer::closedPort())});
    QCOMPARE(down.status, 1);
    QVERIFY2(down.err.startsWith(QStringLiteral("trelvin-club: Nothing answers where the connection points: is "
                                                "PostgreSQL running and listening there?")),
             qPrintable(down.err));
}

// The machine's own PostgreSQL path: a cluster of its own made with the
// distribution's tools on a free port, dropped afterwards, so that nothing
// the machine had is touched.
void TestClubTool::localClusterWithItsOwnAuthority()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("pg_createcluster")).isEmpty())
        QSKIP("The local cluster's set-up needs root and pg_createcluster (postgresql-common)");
    const QString version = QStringLiteral("15");
    const QString name = QStringLiteral("trelvintest%1").arg(QCoreApplication::applicationPid());
    const int port = PgServer::closedPort();
    const auto cluster = [&](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.waitForFinished(120000);
        return process.exitCode() == 0 ? QString() : QString::fromLocal8Bit(process.readAll());
    };
    const QString made =
        cluster(QStringLiteral("pg_createcluster"), {version, name, QStringLiteral("-p"), QString::number(port)});
    if (!made.isEmpty())
        QSKIP(qPrintable("No cluster of the test's own could be made: " + made));
    const auto drop = qScopeGuard([&] {
        cluster(QStringLiteral("pg_dropcluster"), {QStringLiteral("--stop"), version, name});
    });
    QCOMPARE(cluster(QStringLiteral("pg_ctlcluster"), {version, name, QStringLiteral("start")}), QString());

    QTemporaryDir tls;
    QVERIFY(QFile::setPermissions(tls.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QStringList init{QStringLiteral("init"),   QStringLiteral("--club"),    QStringLiteral("ARC"),
                           QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                           QString::number(port),    QStringLiteral("--tls-dir"), tls.path() + QStringLiteral("/club")};
    const Run first = tool(init);
    QVERIFY2(first.status == 0, qPrintable(first.out + first.err));
    for (const char *line : {"made the club's certificate authority", "made the server's certificate for 127.0.0.1",
                             "set ssl = 'on'", "let the club's roles in over TLS with a password in"})
        QVERIFY2(first.out.contains(QLatin1String(line)), line);
    QVERIFY(first.out.contains(QStringLiteral("restart PostgreSQL so that listen_addresses takes effect")));
    QCOMPARE(cluster(QStringLiteral("pg_ctlcluster"), {version, name, QStringLiteral("restart")}), QString());
    const Run second = tool(init);
    QCOMPARE(second.status, 0);
    QVERIFY2(second.out.startsWith(QStringLiteral("The club ARC is set up on this server already: nothing to change.")),
             qPrintable(second.out));
    QVERIFY(!second.out.contains(QStringLiteral("restart")));

    const Run added = tool(
        {QStringLiteral("add-operator"), QStringLiteral("N7NCS"), QStringLiteral("--port"), QString::number(port)});
    QVERIFY2(added.status == 0, qPrintable(added.err));
    const std::optional<ClubInvite::Link> link = ClubInvite::parse(PgServer::clubLinkIn(added.out));
    QVERIFY(link);
    QCOMPARE(link->port, port);
    const QList<QSslCertificate> authority =
        QSslCertificate::fromPath(tls.path() + QStringLiteral("/club/club-ca.crt"));
    QCOMPARE(authority.size(), 1);
    QCOMPARE(link->caSha256, QString::fromLatin1(authority.first().digest(QCryptographicHash::Sha256).toHex()));

    // The link's connection: TLS, the server's name checked against the pinned authority.
    const QString connection = QStringLiteral("local-link");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setConnectOptions(ClubInvite::conninfo(*link, tls.path() + QStringLiteral("/club/club-ca.crt"))
                             + QStringLiteral(" password=") + link->password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) && query.next());
        QVERIFY(query.value(0).toBool());
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void TestClubTool::authorityIsFetchedOnlyWhenItMatches()
{
    QTemporaryDir certs;
    QCOMPARE(PgServer::makeCertificates(certs.path(), QStringLiteral("ca")), QString());
    QCOMPARE(PgServer::makeCertificates(certs.path(), QStringLiteral("other-ca")), QString());
    // The server shows its certificate with the authority after it.
    PgServer tlsServer;
    QCOMPARE(tlsServer.setTlsFrom(certs.path()), QString());
    const QString failure = tlsServer.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const auto digest = [&](const char *file) {
        return QString::fromLatin1(QSslCertificate::fromPath(certs.filePath(QLatin1String(file)))
                                       .value(0)
                                       .digest(QCryptographicHash::Sha256)
                                       .toHex());
    };

    AuthorityFetch fetch;
    QSignalSpy fetched(&fetch, &AuthorityFetch::fetched);
    QSignalSpy failed(&fetch, &AuthorityFetch::failed);
    fetch.fetch(QStringLiteral("127.0.0.1"), tlsServer.port(), digest("ca.crt").toUpper());
    QVERIFY(fetched.wait(AuthorityFetch::TimeoutMs + 5000));
    QVERIFY(failed.isEmpty());
    QCOMPARE(QSslCertificate(fetched.first().first().toByteArray()).digest(QCryptographicHash::Sha256).toHex(),
             digest("ca.crt").toLatin1());

    // Another authority's fingerprint: refused, both named.
    fetch.fetch(QStringLiteral("127.0.0.1"), tlsServer.port(), digest("other-ca.crt"));
    QVERIFY(failed.wait(AuthorityFetch::TimeoutMs + 5000));
    const QString refused = failed.last().first().toString();
    QVERIFY2(refused.startsWith(QStringLiteral("The club server 127.0.0.1 does not show the certificate authority "
                                               "the club link names.\nThe link names:   sha256 ")
                                + digest("other-ca.crt")),
             qPrintable(refused));
    QVERIFY(refused.contains(digest("ca.crt")));
    // The server's own certificate is no authority, whatever a link says.
    fetch.fetch(QStringLiteral("127.0.0.1"), tlsServer.port(), digest("server.crt"));
    QVERIFY(failed.wait(AuthorityFetch::TimeoutMs + 5000));
    QCOMPARE(fetched.size(), 1);

    // A server without TLS, nothing listening, and something else listening.
    fetch.fetch(QStringLiteral("127.0.0.1"), server.port(), digest("ca.crt"));
    QVERIFY(failed.wait(AuthorityFetch::TimeoutMs + 5000));
    QCOMPARE(failed.last().first().toString(),
             QStringLiteral("The club server 127.0.0.1 does not offer encryption, which a club link needs."));
    fetch.fetch(QStringLiteral("127.0.0.1"), PgServer::closedPort(), digest("ca.crt"));
    QVERIFY(failed.wait(AuthorityFetch::TimeoutMs + 5000));
    QVERIFY(failed.last().first().toString().startsWith(
        QStringLiteral("The club server 127.0.0.1 could not be reached: ")));
    QTcpServer chatty;
    QVERIFY(chatty.listen(QHostAddress::LocalHost));
    connect(&chatty, &QTcpServer::newConnection, this, [&chatty] {
        QTcpSocket *peer = chatty.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write("HTTP/1.1 400 Bad Request\r\n\r\n"); });
    });
    fetch.fetch(QStringLiteral("127.0.0.1"), chatty.serverPort(), digest("ca.crt"));
    QVERIFY(failed.wait(AuthorityFetch::TimeoutMs + 5000));
    QCOMPARE(failed.last().first().toString(), QStringLiteral("127.0.0.1 did not answer as a club server does."));
    QCOMPARE(fetched.size(), 1);

    // A pasted link: the authority kept in the data directory, the
    // connection verifying the server with it.
    QTemporaryDir data;
    ClubJoin join;
    QSignalSpy joined(&join, &ClubJoin::joined);
    QSignalSpy notJoined(&join, &ClubJoin::failed);
    ClubInvite::Link link{QStringLiteral("n7ncs"),     QStringLiteral("Abcdefghijklmnop0123456789ABCDEF"),
                          QStringLiteral("127.0.0.1"), tlsServer.port(),
                          QStringLiteral("trelvin"),   digest("ca.crt")};
    join.join(ClubInvite::make(link), data.path());
    QVERIFY(joined.wait(AuthorityFetch::TimeoutMs + 5000));
    const QString kept = data.filePath(QString::fromLatin1(ClubJoin::AuthorityFile));
    QCOMPARE(joined.first().at(0).toString(), ClubInvite::conninfo(link, kept));
    QCOMPARE(joined.first().at(1).toString(), link.role);
    QCOMPARE(joined.first().at(2).toString(), link.password);
    QCOMPARE(QSslCertificate::fromPath(kept).value(0).digest(QCryptographicHash::Sha256).toHex(),
             digest("ca.crt").toLatin1());
    link.caSha256 = digest("other-ca.crt");
    QFile::remove(kept);
    join.join(ClubInvite::make(link), data.path());
    QVERIFY(notJoined.wait(AuthorityFetch::TimeoutMs + 5000));
    QVERIFY(notJoined.last().first().toString().contains(QStringLiteral("does not show the certificate authority")));
    QVERIFY(!QFile::exists(kept));
    join.join(QStringLiteral("trelvin-club://nothing"), data.path());
    QCOMPARE(notJoined.size(), 2);
    QCOMPARE(joined.size(), 1);
}

QTEST_GUILESS_MAIN(TestClubTool)
#include "tst_clubtool.moc"
