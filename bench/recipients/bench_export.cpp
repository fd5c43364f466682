// Exporting a big address book to .xls and .xlsx: opening the recipient query on a fresh
// connection, the export of the open query (walk and file), and the whole `waybillctl export`
// process for each format, against python3-xlwt (.xls) and python3-openpyxl (.xlsx) writing the
// same rows as a whole process (write_with_python.py, reading them from a tab-separated file).
//
//   bench_export [recipients] [runs]

#include "addressbook/RecipientExport.h"
#include "common/book.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Milliseconds the whole process took; -1 when it failed.
double timeProcess(const QString &program, const QStringList &args, const QString &workDir)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? atoi(argv[2]) : 9;

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("data.mdb"));
    db::createDatabase(database);
    bench::fillBook(database, count);
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/waybillctl");
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString script = QStringLiteral(WAYBILL_BENCH_DIR "/write_with_python.py");
    const QString rowsFile = dir.filePath(QStringLiteral("rows.tsv"));

    struct Format
    {
        const char *name;
        ExportFormat format;
        const char *pythonWriter;
        std::vector<double> exportOnly, both, process, pythonProcess;
        qint64 size = 0;
    } formats[] = {{"xls", ExportFormat::Xls, "xlwt", {}, {}, {}, {}},
                   {"xlsx", ExportFormat::Xlsx, "openpyxl", {}, {}, {}, {}}};

    std::vector<double> open;
    QElapsedTimer t;
    for (int r = 0; r < runs; ++r) {
        for (Format &f : formats) {
            db::Connection connection;
            connection.setPath(database);
            db::Dataset recipients;
            recipients.setConnection(&connection);
            recipients.setSql(QStringLiteral("select * from inrxx"));
            t.start();
            recipients.open();
            const double opened = t.nsecsElapsed() / 1e6;
            open.push_back(opened);
            const QString target = dir.filePath(QStringLiteral("book.") + QLatin1String(f.name));
            const QString error = exportDataset(recipients, target, f.format);
            f.both.push_back(t.nsecsElapsed() / 1e6);
            f.exportOnly.push_back(f.both.back() - opened);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            f.size = QFileInfo(target).size();

            if (r == 0 && !QFile::exists(rowsFile)) {
                QFile out(rowsFile);
                out.open(QIODevice::WriteOnly);
                out.write(recipients.fieldNames().join(QLatin1Char('\t')).toUtf8() + '\n');
                for (int row = 0; row < recipients.recordCount(); ++row) {
                    QStringList cells;
                    for (int c = 0; c < recipients.fieldNames().size(); ++c)
                        cells << recipients.value(row, c);
                    out.write(cells.join(QLatin1Char('\t')).toUtf8() + '\n');
                }
            }

            f.process.push_back(timeProcess(
                ctl, {QStringLiteral("export"), QStringLiteral("ctl.") + QLatin1String(f.name)}, dir.path()));
            f.pythonProcess.push_back(timeProcess(
                python, {script, rowsFile, QStringLiteral("py.") + QLatin1String(f.name)}, dir.path()));
            if (f.process.back() < 0 || f.pythonProcess.back() < 0)
                return 1;
        }
    }
    std::printf("book: %d recipients, %d runs\n", count, runs);
    std::printf("open recipient query (fresh connection)   median %8.1f ms\n", bench::median(open));
    for (const Format &f : formats) {
        const double ours = bench::median(f.process), theirs = bench::median(f.pythonProcess);
        std::printf(".%-4s file %.1f MB\n", f.name, f.size / 1e6);
        std::printf("  export of the open query                median %8.1f ms\n",
                    bench::median(f.exportOnly));
        std::printf("  open + export                           median %8.1f ms\n", bench::median(f.both));
        std::printf("  waybillctl export (whole process)       median %8.1f ms\n", ours);
        std::printf("  python3 %-8s (whole process)         median %8.1f ms\n", f.pythonWriter, theirs);
        std::printf("  ratio waybillctl / %-8s                      %8.2f\n", f.pythonWriter, ours / theirs);
    }
    return 0;
}
