#include "backup/BackupWindow.h"

#include "data/DataFolder.h"
#include "data/Database.h"
#include "data/FailureText.h"
#include "printing/Fonts.h"
#include "widgets/Controls.h"
#include "widgets/Messages.h"
#include "widgets/ScreenFit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace {

PictureButton *makeButton(const QString &name, const QString &caption, const QString &icon, int left,
                          QWidget *parent)
{
    auto *button = new PictureButton(caption, icon, 32, parent);
    button->setObjectName(name);
    button->setGeometry(left, 48, 135, 38);
    button->setFont(fonts::songPixels(14, true));
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QToolButton { color: blue; }"));
    return button;
}

QFileDialog *makeDialog(const QString &name, QFileDialog::AcceptMode mode, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setObjectName(name);
    dialog->setAcceptMode(mode);
    // A typed name of a file that does not exist is accepted by both dialogs.
    dialog->setFileMode(QFileDialog::AnyFile);
    if (mode == QFileDialog::AcceptSave)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return dialog;
}

} // namespace

BackupWindow::BackupWindow(db::Connection *mainConnection, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_connection(mainConnection), m_files(db::dataFolder())
{
    setObjectName(QStringLiteral("SjbfForm"));
    setWindowTitle(QStringLiteral("数据库备份与恢复"));
    setFont(fonts::msSansSerifPixels(11));
    setFixedSize(designSize());
    // The design lies on a surface that scrolls when the screen is too small for the window.
    auto *surface = new DesignSurface(designSize(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    outer->activate();

    buttonPanel = new BevelPanel(BevelPanel::Bevel::LoweredInner, surface->surface());
    buttonPanel->setObjectName(QStringLiteral("Panel2"));
    buttonPanel->setColor(windowGrey());
    buttonPanel->setGeometry(0, 0, 376, 106);

    reminderLabel =
        new QLabel(QStringLiteral("提示：及时备份数据库，为了更好地保护数据不被丢失！"), buttonPanel);
    reminderLabel->setObjectName(QStringLiteral("Label1"));
    reminderLabel->setGeometry(16, 18, 350, 13);
    reminderLabel->setFont(fonts::songPixels(13, true));
    QPalette red = reminderLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    reminderLabel->setPalette(red);

    backupButton = makeButton(QStringLiteral("RzBitBtn1"), QStringLiteral("数据库备份"),
                              QStringLiteral(":/icons/floppy.png"), 40, buttonPanel);
    restoreButton = makeButton(QStringLiteral("RzBitBtn2"), QStringLiteral("数据库恢复"),
                               QStringLiteral(":/icons/folder_open.png"), 198, buttonPanel);
    connect(backupButton, &QToolButton::clicked, this, &BackupWindow::backUp);
    connect(restoreButton, &QToolButton::clicked, this, &BackupWindow::restore);

    backupDialog = makeDialog(QStringLiteral("SaveDialog1"), QFileDialog::AcceptSave, this);
    restoreDialog = makeDialog(QStringLiteral("OpenDialog1"), QFileDialog::AcceptOpen, this);

    quitProgram = [] { QCoreApplication::exit(0); };
}

QString BackupWindow::runDialog(QFileDialog *dialog, QString &last)
{
    // Each dialog offers the name chosen in it last time.
    if (!last.isEmpty())
        dialog->selectFile(last);
    if (dialog->exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return QString();
    last = chosen.first();
    return last;
}

QString BackupWindow::chooseBackupName()
{
    return runDialog(backupDialog, m_lastBackupName);
}

QString BackupWindow::chooseRestoreName()
{
    return runDialog(restoreDialog, m_lastRestoreName);
}

void BackupWindow::followBook()
{
    // Where the book is now: the place may be changed while the program runs.
    const QString place = db::connectionPath();
    m_files.setServer(db::isServerUrl(place) ? place : QString());
}

void BackupWindow::backUp()
{
    const QString name = chooseBackupName();
    if (name.isEmpty())
        return;
    followBook();
    try {
        m_files.backup(name);
    } catch (const std::exception &e) {
        // The fixed message first, the reason below it. A failed write already says in Chinese
        // what happened to which file, as does every failure of a server's backup; other
        // failures are explained here.
        const auto *copy = dynamic_cast<const backup::CopyError *>(&e);
        const QString reason =
            copy && (copy->code() != 0 || m_files.onServer())
                ? copy->message()
                : failures::writeText(QStringLiteral("写入备份文件"), backup::DatabaseFiles::backupPath(name),
                                      QString::fromUtf8(e.what()));
        messages::show(this, failures::withReason(QStringLiteral("数据备份失败，请重试！"), reason));
        return;
    }
    messages::show(this, QStringLiteral("数据备份成功！"));
}

QString BackupWindow::restoreQuestion(const backup::RestoreCopy &copy)
{
    const QString taken = copy.sourceModified.toString(QStringLiteral("yyyy年MM月dd日 hh:mm"));
    if (!copy.server.isEmpty())
        return QStringLiteral("确定要用这个备份替换数据库服务器上的全部数据吗？\n\n"
                              "数据库服务器：%1\n"
                              "备份文件：%2\n"
                              "备份日期：%3\n"
                              "将被替换：服务器上的 %4 位收件人和 %5 条寄件人信息\n"
                              "将载入：备份中的 %6 位收件人和 %7 条寄件人信息\n\n"
                              "恢复后，每台电脑上的寄件信息和收件人都换成备份中的，本机的软件随后关闭。")
            .arg(copy.server, QDir::toNativeSeparators(copy.source), taken)
            .arg(copy.currentRecipients)
            .arg(copy.currentSenders)
            .arg(copy.recipients)
            .arg(copy.senders);
    const QString current = copy.currentRecipients < 0 ? QStringLiteral("无法读取")
                                                       : QStringLiteral("%1 位").arg(copy.currentRecipients);
    return QStringLiteral("确定要用这个备份替换当前的全部数据吗？\n\n"
                          "备份文件：%1\n"
                          "备份日期：%2\n"
                          "备份中的收件人：%3 位\n"
                          "当前数据中的收件人：%4\n\n"
                          "恢复后，当前的寄件信息和收件人都换成备份中的，软件随后关闭。")
        .arg(QDir::toNativeSeparators(copy.source), taken, QString::number(copy.recipients), current);
}

void BackupWindow::restore()
{
    const QString name = chooseRestoreName();
    if (name.isEmpty())
        return;
    followBook();
    auto refuse = [this](const std::exception &e) {
        const auto *copy = dynamic_cast<const backup::CopyError *>(&e);
        const QString reason = copy && (copy->code() != 0 || m_files.onServer())
                                   ? copy->message()
                                   : failures::explain(QString::fromUtf8(e.what()));
        messages::show(this, failures::withReason(QStringLiteral("数据恢复失败，请重试！"), reason));
    };
    // The chosen file is copied and checked first, and the clerk sees what it holds; the main
    // connection is closed only right before the checked copy replaces the book, so a bad file
    // or a "no" changes nothing.
    backup::RestoreCopy copy;
    try {
        copy = m_files.prepareRestore(name);
    } catch (const std::exception &e) {
        refuse(e);
        return;
    }
    if (!messages::confirm(this, restoreQuestion(copy), QStringLiteral("恢 复"), QStringLiteral("取 消")))
        return;
    try {
        m_files.replace(copy, [this] {
            if (m_connection)
                m_connection->close();
        });
    } catch (const std::exception &e) {
        refuse(e);
        return;
    }
    messages::show(this, QStringLiteral("数据恢复成功！\n软件现在关闭，请重新启动软件。"));
    if (quitProgram)
        quitProgram();
}

void BackupWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    screenfit::fitWhenShown(this, designSize(), true, !m_centred);
    m_centred = true;
    backupButton->setFocus(Qt::OtherFocusReason);
}
