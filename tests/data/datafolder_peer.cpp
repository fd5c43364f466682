// A second copy of the program for the two-process tests of the data folder. Prints "ok" or the
// Chinese failure text.
//   datafolder_peer create FOLDER        makes FOLDER's data.mdb as a start with --user-data
//                                        does, then opens it as the main window does
//   datafolder_peer write TARGET COUNT   writes TARGET COUNT times through checked saves
//   datafolder_peer clean FOLDER MS      removes leftover temporary files for MS milliseconds

#include "data/CheckedSaveFile.h"
#include "data/DataFolder.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString mode = args.at(0);
    QString failure;
    try {
        if (mode == QLatin1String("create")) {
            db::setDataFolder(args.at(1));
            db::createDataFolder(args.at(1));
            files::removeLeftoverTemporaryFiles(args.at(1));
            db::Connection connection;
            connection.setPath(db::connectionPath());
            connection.open();
        } else if (mode == QLatin1String("write")) {
            const int count = args.value(2).toInt();
            // Widens the moment between creating a temporary file and locking it.
            files::setCreateHook([](int attempt) {
                if (attempt == 0)
                    QThread::msleep(3);
            });
            for (int i = 0; i < count && failure.isEmpty(); ++i) {
                files::CheckedSaveFile file(args.at(1));
                file.create();
                file.write(QByteArray(8192, char('a' + i % 26)));
                file.commit();
            }
        } else if (mode == QLatin1String("clean")) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < args.value(2).toInt())
                files::removeLeftoverTemporaryFiles(args.at(1));
        } else {
            return 2;
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    std::puts(failure.isEmpty() ? "ok" : failure.toUtf8().constData());
    return failure.isEmpty() ? 0 : 1;
}
