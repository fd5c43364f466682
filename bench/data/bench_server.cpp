// The address book on a PostgreSQL server: what bench_open measures for the file, with 100,000
// generated recipients on the server (the open sequence on a fresh connection, the main window
// constructed and shown until its recipient grid has painted), and the round trip of an add and of
// a modify of one recipient (append + post, edit + post, as the recipient page does): median and
// 99th percentile.
//
//   bench_server [URL] [recipients=100000] [runs=9] [writes=1000]
//
// URL names a server the user may create databases on (default: WAYBILL_TEST_POSTGRES, as
// tools/testpg.sh sets it). The run works in a new database waybill_bench_<pid> there and drops it
// at the end.

#include "addressbook/RecipientTableModel.h"
#include "common/book.h"
#include "data/Database.h"
#include "recipients/RecipientPage.h"
#include "shell/Application.h"
#include "shell/MainWindow.h"
#include "widgets/Messages.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace {

double percentile99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The same database name on the server of url.
QString withDatabase(const QString &url, const QString &name)
{
    QString made = url;
    static const QRegularExpression path(QStringLiteral("^(postgres(?:ql)?://[^/?]*)(/[^?]*)?"));
    made.replace(path, QStringLiteral("\\1/") + name);
    return made;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    app::configure();
    QStringList args = application.arguments().mid(1);
    QString server = qEnvironmentVariable("WAYBILL_TEST_POSTGRES");
    if (!args.isEmpty() && db::isServerUrl(args.first()))
        server = args.takeFirst();
    const int count = args.size() > 0 ? args.at(0).toInt() : 100000;
    const int runs = args.size() > 1 ? args.at(1).toInt() : 9;
    const int writes = args.size() > 2 ? args.at(2).toInt() : 1000;
    if (server.isEmpty()) {
        std::fprintf(stderr, "bench_server: give a server URL, or start one with tools/testpg.sh and set "
                             "WAYBILL_TEST_POSTGRES\n");
        return 2;
    }

    const QString name = QStringLiteral("waybill_bench_%1").arg(QCoreApplication::applicationPid());
    const QString url = withDatabase(server, name);
    try {
        db::Connection admin;
        admin.setPath(server);
        admin.setRequireBook(false);
        admin.open();
        admin.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
    auto dropDatabase = [&] {
        db::Connection admin;
        admin.setPath(server);
        admin.setRequireBook(false);
        admin.open();
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
    };

    int status = 0;
    try {
        {
            db::Connection c;
            c.setPath(url);
            c.setRequireBook(false);
            c.open();
            db::createServerTables(c);
        }
        bench::fillServerBook(url, count);
        db::setServerUrl(url);
        std::printf("book: %d recipients on %s\n", count, qPrintable(db::shownServer(url)));
        messages::setRecorder(
            [](QWidget *, const QString &text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });

        std::vector<double> openMs, windowMs;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            {
                db::Connection c;
                db::Dataset sender, recipients;
                db::runOpenSequence(c, sender, recipients, false);
                openMs.push_back(t.nsecsElapsed() / 1e6);
            }
            t.restart();
            MainWindow form;
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                throw db::DbError(QStringLiteral("the main window was not shown"));
            form.recipientPage()->recipientGrid->viewport()->repaint();
            windowMs.push_back(t.nsecsElapsed() / 1e6);
            if (form.recipientPage()->model->rowCount() != count)
                throw db::DbError(QStringLiteral("the grid shows %1 rows, not %2")
                                      .arg(form.recipientPage()->model->rowCount())
                                      .arg(count));
        }
        std::printf("first open sequence in this process:              %.1f ms\n", openMs.front());
        std::printf("open sequence (fresh connection, both queries):  median %.1f ms\n",
                    bench::median(openMs));
        std::printf("main window constructed, shown, grid painted:    median %.1f ms (first %.1f ms)\n",
                    bench::median(windowMs), windowMs.front());

        // The round trips, on the whole book as the recipient page holds it.
        db::Connection c;
        c.setPath(url);
        db::Dataset ds;
        ds.setConnection(&c);
        ds.setSql(QStringLiteral("select * from inrxx"));
        ds.open();
        std::vector<double> addMs, modifyMs;
        QElapsedTimer t;
        for (int i = 0; i < writes; ++i) {
            ds.append();
            ds.setFieldText(QStringLiteral("收件人姓名"), QStringLiteral("新增%1").arg(i));
            ds.setFieldText(QStringLiteral("收件地址"),
                            QStringLiteral("广东省深圳市南山区新增路%1号").arg(i));
            ds.setFieldText(QStringLiteral("手机号码"),
                            QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
            t.start();
            ds.post();
            addMs.push_back(t.nsecsElapsed() / 1e6);

            ds.setCurrentRow(int((qint64(i) * 7919) % ds.recordCount()));
            ds.edit();
            ds.setFieldText(QStringLiteral("收件地址"),
                            QStringLiteral("广东省深圳市福田区修改路%1号").arg(i));
            t.start();
            ds.post();
            modifyMs.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("add round trip (append + post), %d:             median %.2f ms, p99 %.2f ms\n", writes,
                    bench::median(addMs), percentile99(addMs));
        std::printf("modify round trip (edit + post), %d:            median %.2f ms, p99 %.2f ms\n", writes,
                    bench::median(modifyMs), percentile99(modifyMs));
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        status = 1;
    }
    db::setServerUrl(QString());
    dropDatabase();
    return status;
}
