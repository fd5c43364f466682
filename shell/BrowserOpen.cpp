#include "shell/BrowserOpen.h"

#include "widgets/Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QWidget>

namespace browser {

namespace {

void showOpenFailure(QWidget *owner, const QUrl &url, const QString &why)
{
    messages::show(
        owner,
        QStringLiteral("无法在浏览器中打开帮助页面。%1\n请在文件管理器中找到并双击打开这个文件：\n%2")
            .arg(why, url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString()));
}

} // namespace

void open(QWidget *owner, const QUrl &url)
{
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        showOpenFailure(owner, url, QStringLiteral("找不到这个文件，软件可能没有装完整。"));
        return;
    }
#ifdef Q_OS_LINUX
    // xdg-open reports with its exit code whether a browser took the page; a failure shows
    // within a moment, while a browser it hands over to may run for hours.
    auto *opener = new QProcess(owner);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(
        opener, &QProcess::errorOccurred, owner, [owner, url, opener](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                showOpenFailure(owner, url, QStringLiteral("系统中没有找到打开网页的程序（xdg-open）。"));
                opener->deleteLater();
            }
        });
    QObject::connect(opener, &QProcess::finished, owner,
                     [owner, url, opener, clock](int exitCode, QProcess::ExitStatus status) {
                         if ((exitCode != 0 || status != QProcess::NormalExit) && clock->elapsed() < 10000)
                             showOpenFailure(owner, url, QStringLiteral("系统中没有可用的浏览器。"));
                         delete clock;
                         opener->deleteLater();
                     });
    opener->start(QStringLiteral("xdg-open"), {url.toString()});
#else
    if (!QDesktopServices::openUrl(url))
        showOpenFailure(owner, url, QString());
#endif
}

} // namespace browser
