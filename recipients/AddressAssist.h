#pragma once

// Help with a recipient's address in the add and modify panels: a list of the divisions that can
// come next (province, city, district) under the address edit as the clerk types, and a warning
// beside the postal code when the code belongs to another province than the address names.
// The list changes nothing until a name is chosen (Enter on a highlighted name, or a click); with
// no list shown, Enter and Tab work in the panel as always. The clerk may save either way.

#include "addresses/AddressCompletion.h"

#include <QObject>

class QLabel;
class QLineEdit;
class QListWidget;

class AddressAssist : public QObject
{
    Q_OBJECT
public:
    // The warning label ("postalCodeWarning") is made on the postal code's panel, the list
    // ("addressCandidates") as a window of the address edit.
    AddressAssist(QLineEdit *address, QLineEdit *postcode, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void offer(const QString &typed);
    void choose(int row);
    void hidePopup();
    void moveHighlight(int step);
    void updateWarning();

    QLineEdit *m_address;
    QLineEdit *m_postcode;
    QLabel *m_warning;
    QListWidget *m_popup;
    addresses::AddressCompletion m_completion;
};
