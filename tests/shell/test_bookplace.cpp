// Where the book lives: the server address a clerk types, the "数据位置" dialog that saves only a
// tested place, and the main window moving to a server and back without a restart.

#include "data/Database.h"
#include "data/ServerChoice.h"
#include "pgtest.h"
#include "recipients/RecipientPage.h"
#include "shell/Application.h"
#include "shell/BookPlaceDialog.h"
#include "shell/MainWindow.h"
#include "testsupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using testsupport::DatabaseFolder;
using testsupport::MessageLog;

namespace {
// The same server, a database that is not there.
QString missingDatabase(const QString &url)
{
    const int query = url.indexOf(QLatin1Char('?'));
    return query < 0 ? url + QStringLiteral("_missing")
                     : url.left(query) + QStringLiteral("_missing") + url.mid(query);
}
} // namespace

class TestBookPlace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverAddress_data();
    void serverAddress();
    void dialogSavesOnlyATestedPlace();
    void longResultCutsNoLine();
    void mainWindowMovesToTheServerAndBack();

private:
    QString serverBook(const QString &name, int recipients);
    QTemporaryDir m_config;
};

void TestBookPlace::initTestCase()
{
    app::configure();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

QString TestBookPlace::serverBook(const QString &name, int recipients)
{
    const QString url = pgtest::freshDatabase(QStringLiteral("pggui_") + name);
    db::Connection c;
    c.setPath(url);
    c.setRequireBook(false);
    c.open();
    db::createServerTables(c);
    for (int i = 0; i < recipients; ++i)
        c.exec(QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") VALUES ('服务器上的收件人%1')").arg(i));
    return url;
}

void TestBookPlace::serverAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("refusePassword");
    QTest::addColumn<QString>("problemStart"); // empty: usable
    QTest::newRow("host, port, database") << "postgresql://waybill@192.168.1.10:5432/waybill" << true << "";
    QTest::newRow("sslmode and a socket") << "postgres://u@/book?host=/run/pg&sslmode=require" << true << "";
    QTest::newRow("a file") << "/srv/data.mdb" << true << "“/srv/data.mdb”不是服务器地址";
    QTest::newRow("broken") << "postgresql://u@h/db?sslmode" << true
                            << "服务器地址“postgresql://u@h/db?sslmode”写得不对";
    QTest::newRow("unknown parameter") << "postgresql://u@h/db?colour=red" << true << "服务器地址";
    QTest::newRow("password to be saved") << "postgresql://u:secret@h/db" << true << "服务器地址中不能写密码";
    QTest::newRow("password as a parameter")
        << "postgresql://u@h/db?password=secret" << true << "服务器地址中不能写密码";
    QTest::newRow("password in the settings file") << "postgresql://u:secret@h/db" << false << "";
    // libpq would refuse these in English, quoting the password, and name the wrong reason.
    QTest::newRow("%zz in the password") << "postgresql://u:secret%zz@h/db" << false
                                         << "服务器地址“postgresql://u@h/db”写得不对：“%”后面应是两位十六进制数字";
    QTest::newRow("%zz in a password parameter")
        << "postgresql://u@h/db?password=secret%zz" << false << "服务器地址“postgresql://u@h/db”写得不对：“%”";
    QTest::newRow("an @ in the password") << "postgresql://u:sec@secret@h/db" << false
                                          << "服务器地址“postgresql://u@h/db”写得不对：地址中有不止一个“@”";
    QTest::newRow("port not a number") << "postgresql://u:secret@h:54x2/db" << false
                                       << "服务器地址“postgresql://u@h:54x2/db”写得不对：端口“54x2”";
    QTest::newRow("a space") << "postgresql://u:sec ret@h/db" << false << "服务器地址";
}

void TestBookPlace::serverAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, refusePassword);
    QFETCH(QString, problemStart);
    const QString problem = db::serverUrlProblem(url, refusePassword);
    QVERIFY2(problemStart.isEmpty() ? problem.isEmpty() : problem.startsWith(problemStart),
             qPrintable(problem));
    QVERIFY(!problem.contains(QLatin1String("secret")));
    QVERIFY(!problem.contains(QLatin1String("sec ret")));
    // Our own words only: no English sentence from libpq after the address.
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,} [a-z]{2,} [a-z]{2,}"));
    QVERIFY2(!problem.contains(english), qPrintable(problem));
    if (problem.startsWith(QStringLiteral("服务器地址中不能写密码"))) {
        for (const char *where : {"~/.pgpass", "PGPASSWORD", "按提示输入"})
            QVERIFY2(problem.contains(QString::fromUtf8(where)), where);
    }
}

void TestBookPlace::dialogSavesOnlyATestedPlace()
{
    WAYBILL_NEED(pgtest::serverMissing(), QStringLiteral("the book's place on a PostgreSQL server"));
    const QString url = serverBook(QStringLiteral("dialog"), 3);
    DatabaseFolder folder; // data.mdb in the current folder, for the file choice
    BookPlaceDialog dialog(QString(), false);
    QVERIFY(dialog.fileChoice->isChecked());
    QVERIFY(!dialog.saveButton->isEnabled());

    dialog.serverChoice->setChecked(true);
    dialog.serverEdit->setText(missingDatabase(url));
    dialog.testButton->click();
    QVERIFY2(dialog.testResult->text().contains(QStringLiteral("没有这个数据库")),
             qPrintable(dialog.testResult->text()));
    QVERIFY(!dialog.saveButton->isEnabled());

    dialog.serverEdit->setText(url);
    dialog.testButton->click();
    QVERIFY2(dialog.testResult->text().contains(QStringLiteral("共有 3 个收件人")),
             qPrintable(dialog.testResult->text()));
    QVERIFY(dialog.saveButton->isEnabled());
    // Another address is another place: tested again before it can be saved.
    dialog.serverEdit->setText(url + (url.contains(QLatin1Char('?')) ? "&" : "?") +
                               QStringLiteral("sslmode=disable"));
    QVERIFY(!dialog.saveButton->isEnabled());
    dialog.serverEdit->setText(url);
    QVERIFY(dialog.saveButton->isEnabled());
    QCOMPARE(dialog.choice().save(), QString());
    QCOMPARE(db::storedServerUrl(), url);

    dialog.fileChoice->setChecked(true);
    QVERIFY(!dialog.saveButton->isEnabled());
    dialog.testButton->click();
    QVERIFY2(dialog.testResult->text().contains(QStringLiteral("共有 0 个收件人")),
             qPrintable(dialog.testResult->text()));
    QCOMPARE(dialog.choice().save(), QString());
    QCOMPARE(db::storedServerUrl(), QString());
}

// A long test result (a refused connection with the server's own reason) makes the window
// taller: every line of the dialog stays whole, the hint's two lines included.
void TestBookPlace::longResultCutsNoLine()
{
    BookPlaceDialog dialog(QString(), false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.serverChoice->setChecked(true);
    dialog.serverEdit->setText(QStringLiteral("postgresql://nobody@127.0.0.1:1/waybill?connect_timeout=2"));
    dialog.testButton->click();
    QVERIFY2(dialog.testResult->text().contains(QStringLiteral("无法使用这个位置")),
             qPrintable(dialog.testResult->text()));
    QTest::qWait(50);
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        QVERIFY2(label->height() >= needed,
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels").arg(label->text()).arg(label->height()).arg(needed)));
    }
}

void TestBookPlace::mainWindowMovesToTheServerAndBack()
{
    WAYBILL_NEED(pgtest::serverMissing(), QStringLiteral("the book's place on a PostgreSQL server"));
    const QString url = serverBook(QStringLiteral("window"), 2);
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {{"单位", "文件里的收件人", "地址", "100000", "010", "139", ""}});
    MessageLog log;
    MainWindow form;
    RecipientPage *page = form.recipientPage();
    QCOMPARE(page->totalCounter->text(), QStringLiteral("1"));
    // A row loaded for modifying belongs to the book before: it goes with it.
    page->startModifying();
    QCOMPARE(page->modifyEdits[1]->text(), QStringLiteral("文件里的收件人"));

    form.openBookAt(url);
    QVERIFY(form.connection().followsOtherDesks());
    QCOMPARE(page->totalCounter->text(), QStringLiteral("2"));
    QCOMPARE(page->modifyEdits[1]->text(), QString());
    QVERIFY(page->addPanel->isVisibleTo(page->addPanel->parentWidget()));

    // Another desk adds a recipient: the list follows without a key pressed.
    pgtest::execute(url, QStringLiteral("BEGIN; INSERT INTO inrxx (\"收件人姓名\") VALUES ('另一台电脑');"
                                        "SELECT pg_notify('waybill_book', 'inrxx * 0'); COMMIT;"));
    QTRY_COMPARE(page->totalCounter->text(), QStringLiteral("3"));

    // A place that cannot be opened leaves the window where it was.
    QVERIFY_THROWS_EXCEPTION(db::DbError, form.openBookAt(missingDatabase(url)));
    QCOMPARE(db::serverUrl(), url);
    QCOMPARE(page->totalCounter->text(), QStringLiteral("3"));

    form.openBookAt(QString());
    QVERIFY(!form.connection().followsOtherDesks());
    QCOMPARE(page->totalCounter->text(), QStringLiteral("1"));
    QVERIFY(log.errors.isEmpty());
}

WAYBILL_TEST_MAIN(TestBookPlace, QApplication)
#include "test_bookplace.moc"
