#include "shell/Application.h"

#include "printing/Fonts.h"
#include "widgets/Messages.h"
#include "widgets/ScreenFit.h"
#include "widgets/WindowOrder.h"

#include "data/ServerChoice.h"

#include <QInputDialog>
#include <QLibraryInfo>
#include <QTranslator>

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        messages::showError(activeWindow(), QStringLiteral("内存不足，这一步没有完成。请关闭其他程序后再试"));
    } catch (const std::exception &e) {
        messages::showError(activeWindow(), QString::fromUtf8(e.what()));
    }
    return false;
}

void app::configure()
{
    QCoreApplication::setApplicationName(QStringLiteral("waybill"));
    fonts::installSubstitutions();
    // A dialog larger than a small screen (or a large scale) is fitted to it as it opens.
    screenfit::fitEveryDialog();
    windoworder::keepModalWindowsOnTop();
    // Qt's own dialogs (file, font, print) and buttons in Chinese.
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString app::askServerPassword(const QString &server, const QString &user)
{
    return db::typedpasswords::answer(server, user, [&] {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setObjectName(QStringLiteral("serverPassword"));
        dialog.setWindowTitle(QStringLiteral("数据库服务器密码"));
        dialog.setLabelText(QStringLiteral("请输入用户 %1 在服务器 %2 上的密码：").arg(user, server));
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setOkButtonText(QStringLiteral("确定"));
        dialog.setCancelButtonText(QStringLiteral("取消"));
        return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    });
}
