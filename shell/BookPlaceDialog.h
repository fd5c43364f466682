#pragma once

// "数据位置": where the book lives, data.mdb in the data folder or a PostgreSQL server. A place
// is saved only after "测试连接" opened it; the logic is db::BookPlaceChoice.

#include "data/ServerChoice.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

class BookPlaceDialog : public QDialog
{
    Q_OBJECT
public:
    // current: the server in use, empty for data.mdb. fromCommandLine: the place was given with
    // --database, which the saved setting does not replace on the next start.
    BookPlaceDialog(const QString &current, bool fromCommandLine, QWidget *parent = nullptr);

    // The place chosen and tested (valid once the dialog was accepted).
    const db::BookPlaceChoice &choice() const { return m_choice; }

    QRadioButton *fileChoice = nullptr;
    QRadioButton *serverChoice = nullptr;
    QLineEdit *serverEdit = nullptr;
    QPushButton *testButton = nullptr;
    QPushButton *saveButton = nullptr;
    QLabel *testResult = nullptr;

private:
    void placeEdited();
    void runTest();
    // Makes the window as tall as its lines need, as far as the screen has room.
    void fitContent();

    db::BookPlaceChoice m_choice;
    QScrollArea *m_scroll = nullptr;
};
