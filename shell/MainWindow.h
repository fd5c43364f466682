#pragma once

// The main window: the main bar of seven buttons, the sender and recipient pages with their
// bars, and the status bar with its clock. It owns the main connection and the two queries.

#include "data/Database.h"

#include <QPoint>
#include <QWidget>

class BevelPanel;
class BookOpening;
class DesignSurface;
class BusyFileNotice;
class FlatButton;
class QDialog;
class QGroupBox;
class QMenu;
class QAction;
class QTimer;
class SenderPage;
class ServerNotice;
class RecipientPage;
class StatusPanels;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // The program starts with the database opened once the window is on the screen, so a slow or
    // busy file never leaves the screen empty; tests open it at once.
    enum class StartUp { Now, AfterShow };
    explicit MainWindow(QWidget *parent = nullptr, StartUp startUp = StartUp::Now);
    ~MainWindow() override;

    // The design's client size; a smaller screen gets a smaller window whose content scrolls.
    static QSize designSize() { return QSize(930, 602); }

    // The secondary windows are created after the main window; the program entry hands them over.
    void setSecondaryWindows(QDialog *backup, QDialog *singlePrint, QDialog *batchPrint);

    // The main connection and its two queries.
    db::Connection &connection() { return m_connection; }
    db::Dataset &senderQuery() { return m_senderQuery; }
    db::Dataset &recipientQuery() { return m_recipientQuery; }

    SenderPage *senderPage() const { return m_senderPage; }
    RecipientPage *recipientPage() const { return m_recipientPage; }

    // A flat button of a bar and the panel behind it, whose colour is its hover highlight.
    struct BarButton
    {
        BevelPanel *panel = nullptr;
        FlatButton *button = nullptr;
    };
    // The window's controls, by what they are (their design names are their object names).
    struct Controls
    {
        BevelPanel *mainBar = nullptr;
        BevelPanel *senderBar = nullptr;
        BevelPanel *recipientBar = nullptr;
        QGroupBox *senderPageBox = nullptr;
        QGroupBox *recipientPageBox = nullptr;
        StatusPanels *statusPanels = nullptr;
        QTimer *clockTimer = nullptr;
        QMenu *helpMenu = nullptr;
        QAction *helpAction = nullptr;
        QAction *contactAction = nullptr;
        QAction *homePageAction = nullptr;
        // The main bar.
        BarButton recipients, sender, backup, singlePrint, batchPrint, help, exit;
        BarButton layout; // "版式设计", after the design's buttons
        BarButton place;  // "数据位置": data.mdb or a server
        // The sender bar.
        BarButton saveSender;
        // The recipient bar.
        BarButton add, modify, remove, search, exportBook, importBook;
    };
    const Controls &controls() const { return m_controls; }

    // Handlers, named after their control and event.
    void showRecipients();
    void showSender();
    void openBackupWindow();
    void openSingleWaybillWindow();
    void openBatchWaybillWindow();
    // The layout editor, on the single print window's layout.
    void openLayoutEditor();
    // "数据位置": chooses data.mdb or a server and opens the book there at once.
    void openPlaceDialog();
    // The server in use was given on the command line (the dialog says what that means).
    void setPlaceFromCommandLine(bool fromCommandLine);
    // Runs the open sequence on the place chosen now; the pages load it from there.
    void openBookAt(const QString &server);
    void openHelpMenu();
    void exitProgram();
    void saveSender();
    void openHelp();
    void openContact();
    void openHomePage();
    void updateClock();

    // Hover highlight: the control the pointer moved over, by design name ("SpeedButton9",
    // "Panel13", "GroupBox2", "Form1", ...).
    void hover(const QString &control);

    // Where "帮助主题" pops up its menu, in screen coordinates.
    QPoint helpMenuPosition() const;

    // Runs once the start-up opening of the database is over (and its boxes are closed): the
    // program entry opens the batch window's connection there, so that its boxes follow.
    std::function<void()> afterOpening;

    // Opens a web address; replaceable so tests can see what would open.
    std::function<void(const QUrl &)> openUrl;
    // Opens a local page in the system's browser; when that cannot be done, a box says so and
    // names the file to open by hand.
    void openInBrowser(const QUrl &url);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initialize();
    void buildBars();
    void setTabOrder();
    void layoutAreas();
    void showRecipientPage();
    void watchHover(QWidget *widget, const QString &name);
    void openDatabase();

    db::Connection m_connection;
    db::Dataset m_senderQuery;
    db::Dataset m_recipientQuery;
    Controls m_controls;
    DesignSurface *m_surface = nullptr;
    QDialog *m_backupWindow = nullptr;
    QDialog *m_singleWaybillWindow = nullptr;
    QDialog *m_batchWaybillWindow = nullptr;
    QHash<QObject *, QString> m_hoverNames;
    SenderPage *m_senderPage = nullptr;
    RecipientPage *m_recipientPage = nullptr;
    bool m_placed = false;
    bool m_openAfterShow = false;
    BusyFileNotice *m_busyNotice = nullptr;
    ServerNotice *m_serverNotice = nullptr;
    BookOpening *m_book = nullptr;
};
