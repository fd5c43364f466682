// waybillctl on a PostgreSQL server: server-init, copy, --database.

#include "data/Database.h"
#include "needs.h"
#include "pgtest.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int code;
    QString out, err;
};

Run ctl(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("WAYBILLCTL"), args);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

const char *kNeed = "waybillctl against a PostgreSQL server";

QString freshDatabase(const QString &name)
{
    QString error;
    const QString url = pgtest::freshDatabase(name, &error);
    if (url.isEmpty())
        qFatal("%s", qPrintable(error));
    return url;
}

QString serverBook(const QString &name)
{
    const QString url = freshDatabase(name);
    const Run init = ctl({QStringLiteral("server-init"), QStringLiteral("--database"), url});
    if (init.code != 0)
        qFatal("server-init failed: %s", qPrintable(init.err));
    return url;
}

// A file book with one sender and `recipients` recipients.
QString fileBook(const QTemporaryDir &dir, int recipients)
{
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    db::createDatabase(path);
    db::Connection c;
    c.setPath(path);
    c.open();
    c.beginWrite();
    c.exec(QStringLiteral("INSERT INTO outrxx VALUES ('天津商行', '张三', NULL, '', '', '', '')"));
    for (int i = 0; i < recipients; ++i) {
        db::Statement st(c, QStringLiteral("INSERT INTO inrxx VALUES (?, ?, 'a\\b''c', NULL, '', '', '')"));
        st.bind(1, QStringLiteral("公司%1").arg(i));
        st.bind(2, QStringLiteral("收件人%1").arg(i));
        st.step();
    }
    c.commit();
    return path;
}

QVector<QStringList> recipients(const QString &place)
{
    db::Connection c;
    c.setPath(place);
    c.open();
    db::Statement st(c, QStringLiteral("SELECT * FROM inrxx ORDER BY %1").arg(c.rowKey()));
    QVector<QStringList> rows;
    while (st.step()) {
        QStringList row;
        for (int i = db::isServerUrl(c.path()) ? 1 : 0; i < st.columnCount(); ++i)
            row << (st.isNull(i) ? QStringLiteral("<NULL>") : st.text(i));
        rows << row;
    }
    return rows;
}

} // namespace

class TestCtlServer : public QObject
{
    Q_OBJECT
private slots:
    void serverInitTwiceAndItsRole();
    void copyBothWays();
    void usage_data();
    void usage();
    void anotherDeskWritesDuringABigImport();
    void passwordInTheAddressIsRefused_data();
    void passwordInTheAddressIsRefused();
    void passwordFromLibpq_data();
    void passwordFromLibpq();
    void passwordNeverShown_data();
    void passwordNeverShown();
};

void TestCtlServer::serverInitTwiceAndItsRole()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    const QString url = freshDatabase(QStringLiteral("pgtools_init"));
    const QStringList init{QStringLiteral("server-init"), QStringLiteral("--database"), url};
    const Run first = ctl(init);
    QCOMPARE(first.code, 0);
    QVERIFY2(first.out.contains(QStringLiteral("建好")), qPrintable(first.out));
    QCOMPARE(first.err, QString());
    QCOMPARE(pgtest::execute(url, QStringLiteral("INSERT INTO inrxx (\"备注\") VALUES ('留着')")), QString());
    const Run second = ctl(init);
    QCOMPARE(second.code, 0);
    QVERIFY2(second.out.contains(QStringLiteral("没有改动")), qPrintable(second.out));
    QCOMPARE(second.err, QString());
    QCOMPARE(recipients(url).size(), 1);

    // The printed SQL as an administrator runs it, under a role name of this test's own.
    const QString role = QStringLiteral("pgtools_desk_%1").arg(QCoreApplication::applicationPid());
    QString sql = second.out;
    QVERIFY(sql.contains(QStringLiteral("CREATE ROLE waybill_desk LOGIN PASSWORD '")));
    sql.replace(QStringLiteral("waybill_desk"), role);
    QCOMPARE(pgtest::execute(url, sql), QString());
    auto dropRole = qScopeGuard([&] {
        pgtest::execute(url, QStringLiteral("DROP OWNED BY %1").arg(role));
        pgtest::execute(pgtest::serverUrl(), QStringLiteral("DROP ROLE %1").arg(role));
    });

    QString desk = url;
    desk.replace(QRegularExpression(QStringLiteral("^postgres(ql)?://[^@/]*@")),
                 QStringLiteral("postgresql://%1@").arg(role));
    db::Connection connection;
    connection.setPath(desk);
    connection.open(); // both tables there and readable
    QCOMPARE(connection.readOnlyReason(), QString());
    for (const char *allowed :
         {"INSERT INTO inrxx (\"收件人姓名\") VALUES ('新')", "INSERT INTO outrxx (\"签名\") VALUES ('章')",
          "UPDATE inrxx SET \"备注\" = '改'", "SELECT count(*) FROM inrxx, outrxx", "DELETE FROM outrxx",
          "DELETE FROM inrxx WHERE \"收件人姓名\" = '新'"})
        connection.exec(QString::fromUtf8(allowed));
    for (const char *refused : {"DROP TABLE inrxx", "TRUNCATE inrxx", "ALTER TABLE outrxx ADD COLUMN x text",
                                "CREATE TABLE other (a text)", "CREATE TEMP TABLE other (a text)",
                                "UPDATE inrxx SET row_id = row_id + 1000", "UPDATE outrxx SET row_id = 7",
                                "INSERT INTO inrxx (row_id, \"备注\") VALUES (99, '挤')"})
        QVERIFY_THROWS_EXCEPTION(db::DbError, connection.exec(QString::fromUtf8(refused)));
    QCOMPARE(recipients(url).size(), 1);
}

void TestCtlServer::copyBothWays()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QTemporaryDir dir;
    const QString file = fileBook(dir, 3);
    const QString url = serverBook(QStringLiteral("pgtools_ctlcopy"));
    const QStringList toServer{QStringLiteral("copy"), QStringLiteral("--from"), file, QStringLiteral("--to"),
                               url};

    Run run = ctl(toServer);
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("已复制 3 位收件人和寄件人信息")), qPrintable(run.out));
    QCOMPARE(recipients(url), recipients(file));

    run = ctl(toServer);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("已有 3 位收件人")) &&
                 run.err.contains(QStringLiteral("--append")),
             qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(recipients(url).size(), 3);

    run = ctl(toServer + QStringList{QStringLiteral("--append")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(QStringLiteral("已复制 3 位收件人：")) &&
                 run.out.contains(QStringLiteral("保留了目标的")),
             qPrintable(run.out));
    QCOMPARE(recipients(url), recipients(file) + recipients(file));

    // The server's book through the other commands.
    const QString sheet = dir.filePath(QStringLiteral("more.csv"));
    QFile csv(sheet);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("单位名称,收件人姓名,收件地址,邮政编码,联系电话,手机号码,备注\n新公司,新人,北京,100000,,"
              "13900000000,\n");
    csv.close();
    QCOMPARE(ctl({QStringLiteral("import"), sheet, QStringLiteral("--database"), url}).code, 0);
    QCOMPARE(ctl({QStringLiteral("export"), dir.filePath(QStringLiteral("book.xlsx")),
                  QStringLiteral("--database"), url})
                 .code,
             0);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("book.xlsx"))));

    const QString back = dir.filePath(QStringLiteral("back.mdb"));
    run = ctl({QStringLiteral("copy"), QStringLiteral("--from"), url, QStringLiteral("--to"), back});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("已复制 7 位收件人和寄件人信息")), qPrintable(run.out));
    QCOMPARE(recipients(back), recipients(url));
    QCOMPARE(recipients(back).size(), 7);
}

void TestCtlServer::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    const QString server = QStringLiteral("postgresql://desk@/book");
    QTest::newRow("another kind of URL")
        << QStringList{"export", "x.xlsx", "--database", "mysql://desk@host/book"}
        << "PostgreSQL 服务器的地址";
    QTest::newRow("a file for --database")
        << QStringList{"print", "--pdf", "x.pdf", "--database", "data.mdb"} << "数据库文件请用 --db";
    QTest::newRow("--db and --database")
        << QStringList{"import", "x.csv", "--db", "data.mdb", "--database", server} << "只能用其中一个";
    QTest::newRow("server-init without a server") << QStringList{"server-init"} << "--database URL";
    QTest::newRow("copy to another kind of URL")
        << QStringList{"copy", "--from", "data.mdb", "--to", "https://x/y"} << "--to 需要";
    QTest::newRow("copy without --to") << QStringList{"copy", "--from", "data.mdb"} << "用法";
    QTest::newRow("copy to a folder")
        << QStringList{"copy", "--from", "data.mdb", "--to", "/tmp"} << "文件夹";
}

void TestCtlServer::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Run run = ctl(args);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
}

// 100,000 recipients imported while a second process, as another desk, adds, saves and counts
// without end: none of its writes may wait longer than its lock_timeout of 0.5 s, and it sees
// the import whole or not at all.
void TestCtlServer::anotherDeskWritesDuringABigImport()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    WAYBILL_NEED(testsupport::missingPrograms({QStringLiteral("psql"), QStringLiteral("bash")}),
                 QStringLiteral("another desk writing during an import"));
    const QString url = serverBook(QStringLiteral("pgtools_import_meanwhile"));
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("many.csv"));
    {
        QFile csv(sheet);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("收件人姓名,收件地址,手机号码\n");
        for (int i = 0; i < 100000; ++i)
            csv.write(QStringLiteral("导入%1,上海市某路%1号,13%2\n")
                          .arg(i)
                          .arg(i, 9, 10, QLatin1Char('0'))
                          .toUtf8());
    }
    const char *desk = R"sh(
n=0
while [ ! -e "$DIR/stop" ]; do
  n=$((n+1))
  seen=$(PGOPTIONS='-c lock_timeout=500' psql "$URL" -X -v ON_ERROR_STOP=1 -qAt \
    -c "INSERT INTO inrxx (\"收件人姓名\") VALUES ('desk$n')" \
    -c "UPDATE inrxx SET \"收件地址\" = 'saved $n' WHERE \"收件人姓名\" = 'desk$n'" \
    -c "SELECT count(*) FROM inrxx WHERE \"收件人姓名\" LIKE '导入%'") || exit 1
  case "$seen" in 0|100000) ;; *) echo "saw $seen imported rows" >&2; exit 3 ;; esac
  echo "$n" >"$DIR/done"
done
)sh";
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("URL"), url);
    env.insert(QStringLiteral("DIR"), dir.path());
    other.setProcessEnvironment(env);
    other.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromUtf8(desk)});
    const auto stop = qScopeGuard([&] {
        QFile(dir.filePath(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
        other.waitForFinished(30000);
    });
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("done"))) ||
                                  other.state() == QProcess::NotRunning,
                              qPrintable(other.errorString()), 30000);
    QVERIFY2(other.state() == QProcess::Running, other.readAllStandardError().constData());

    const Run run = ctl({QStringLiteral("import"), sheet, QStringLiteral("--database"), url});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QFile(dir.filePath(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
    QVERIFY(other.waitForFinished(30000));
    QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());
    QFile done(dir.filePath(QStringLiteral("done")));
    QVERIFY(done.open(QIODevice::ReadOnly));
    const QByteArray writes = done.readAll().trimmed();
    QCOMPARE(pgtest::queryValue(
                 url, QStringLiteral("SELECT count(*) FROM inrxx WHERE \"收件地址\" LIKE 'saved %'")),
             QString::fromLatin1(writes));
    QCOMPARE(pgtest::queryValue(
                 url, QStringLiteral("SELECT count(*) FROM inrxx WHERE \"收件人姓名\" LIKE '导入%'")),
             QStringLiteral("100000"));
    qInfo("the other desk saved %s times during and around the import", writes.constData());
}

void TestCtlServer::passwordInTheAddressIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    const QString refused = QStringLiteral("服务器地址中不能写密码");
    QTest::newRow("--database with a password")
        << QStringList{"export", "x.xlsx", "--database", "postgresql://desk:Zq7pass@shop/book"} << refused;
    QTest::newRow("server-init with a password parameter")
        << QStringList{"server-init", "--database", "postgresql://desk@shop/book?password=Zq7pass"}
        << refused;
    QTest::newRow("%zz in the password")
        << QStringList{"import", "x.csv", "--database", "postgresql://desk:Zq7%zzpass@shop/book"}
        << "“%”后面应是两位十六进制数字";
    QTest::newRow("an @ in the password")
        << QStringList{"print", "--pdf", "x.pdf", "--database", "postgresql://desk:Zq7@pass@shop/book"}
        << "不止一个“@”";
    QTest::newRow("copy to a server with a password")
        << QStringList{"copy", "--from", "data.mdb", "--to", "postgresql://desk:Zq7pass@shop/book"}
        << refused;
    QTest::newRow("copy from a bad address")
        << QStringList{"copy", "--from", "postgresql://desk:Zq7pass%@shop/book", "--to", "x.mdb"}
        << "“%”后面应是两位十六进制数字";
}

// A password on the command line would sit in `ps` for the whole run, and libpq's complaint about
// a badly written address quotes it: refused by our own check, the password never repeated.
void TestCtlServer::passwordInTheAddressIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Run run = ctl(args);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY2(!(run.out + run.err).contains(QLatin1String("Zq7")), qPrintable(run.err));
    QVERIFY2(!(run.out + run.err).contains(QLatin1String("pass@")), qPrintable(run.err));
    if (says.startsWith(QStringLiteral("服务器地址中不能写密码"))) {
        for (const char *where : {"~/.pgpass", "PGPASSWORD", "按提示输入"})
            QVERIFY2(run.err.contains(QString::fromUtf8(where)), qPrintable(run.err));
    }
}

void TestCtlServer::passwordFromLibpq_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("right");
    QTest::newRow("PGPASSWORD") << "PGPASSWORD" << true;
    QTest::newRow("password file") << "PGPASSFILE" << true;
    QTest::newRow("wrong PGPASSWORD") << "PGPASSWORD" << false;
    QTest::newRow("none, and no terminal to ask on") << QString() << false;
}

void TestCtlServer::passwordFromLibpq()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    const pgtest::Login login = pgtest::passwordRole();
    WAYBILL_NEED(login.user.isEmpty() ? QStringLiteral("WAYBILL_TEST_POSTGRES_PWROLE") : QString(),
                 "a server role that logs in with its password");
    QFETCH(QString, source);
    QFETCH(bool, right);
    const QString url = serverBook(QStringLiteral("pgtools_password"));
    QCOMPARE(pgtest::execute(
                 url, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON outrxx, inrxx TO %1; "
                                     "GRANT USAGE ON SEQUENCE outrxx_row_id_seq, inrxx_row_id_seq TO %1")
                          .arg(login.user)),
             QString());
    QString desk = url;
    desk.replace(QRegularExpression(QStringLiteral("^postgres(ql)?://[^@/]*@")),
                 QStringLiteral("postgresql://%1@").arg(login.user));
    const QString password = right ? login.password : QStringLiteral("Falsch-%1").arg(login.password);

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSWORD"));
    env.insert(QStringLiteral("PGPASSFILE"), dir.filePath(QStringLiteral("none")));
    if (source == QLatin1String("PGPASSWORD")) {
        env.insert(source, password);
    } else if (source == QLatin1String("PGPASSFILE")) {
        QFile file(dir.filePath(QStringLiteral("pgpass")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("*:*:*:%1:%2\n").arg(login.user, password).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        env.insert(source, file.fileName());
    }
    const QString sheet = dir.filePath(QStringLiteral("book.xlsx"));
    const Run run = ctl({QStringLiteral("export"), sheet, QStringLiteral("--database"), desk}, env);
    QCOMPARE(run.code, right ? 0 : 1);
    QCOMPARE(QFile::exists(sheet), right);
    if (!right)
        QVERIFY2(run.err.contains(QStringLiteral("用户名或密码不对")), qPrintable(run.err));
    QVERIFY2(!(run.out + run.err).contains(password), qPrintable(run.err));
}

void TestCtlServer::passwordNeverShown_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("export") << "export";
    QTest::newRow("server-init") << "server-init";
    QTest::newRow("copy") << "copy";
}

void TestCtlServer::passwordNeverShown()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(QString, command);
    QTemporaryDir dir;
    const QString file = fileBook(dir, 1);
    // A password from the environment, for a database that is not there: every command fails
    // and names the server. (One written into the URL is refused before: see above.)
    QString url = pgtest::serverUrl();
    url.replace(QRegularExpression(QStringLiteral("^(postgres(?:ql)?://[^/?]*)/[^?]*")),
                QStringLiteral("\\1/pgtools_no_such_book"));
    QVERIFY2(url.contains(QStringLiteral("/pgtools_no_such_book")), qPrintable(url));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("Sesam-0815"));
    QStringList args{command};
    if (command == QLatin1String("copy"))
        args << QStringLiteral("--from") << file << QStringLiteral("--to") << url;
    else
        args << (command == QLatin1String("export") ? QStringList{dir.filePath(QStringLiteral("x.xlsx"))}
                                                    : QStringList())
             << QStringLiteral("--database") << url;
    const Run run = ctl(args, env);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(db::shownServer(url)), qPrintable(run.err));
    QVERIFY2(!(run.out + run.err).contains(QStringLiteral("Sesam")), qPrintable(run.err));
}

WAYBILL_TEST_MAIN(TestCtlServer, QCoreApplication)
#include "test_ctlserver.moc"
