#pragma once

#include "printer/CupsQueue.h"
#include "printing/PaperCheck.h"

#include <QMarginsF>
#include <QSizeF>

class QPrinter;

namespace printing {

// Sets a printer up for waybills: the layout's paper (the waybill's by default), then full-page mode (a page
// layout set on a driver with hardware margins turns it off, and every field would move by those margins),
// checked. Returns what paper the driver will really print on.
PaperCheck preparePrinter(QPrinter &printer, const QSizeF &paperMm = QSizeF(230.0, 126.0));

// The driver's hardware margins in millimetres, where it prints nothing (none for a PDF file).
QMarginsF printableMarginsMm(const QPrinter &printer);

// A job that Qt sends through the printer's driver, made as checkable as a raw one: the queue is
// looked at before anything is painted, and the job Qt sent is found afterwards, to follow it.
class DriverJob
{
public:
    explicit DriverJob(const QPrinter &printer);
    // Why the queue must not get the job now (missing, stopped, refusing jobs); empty when it may.
    QString check();
    // After the painter has ended: the job Qt sent with its number of waybills, or one with id 0
    // and error set.
    SentJob sent(int waybills, QString &error) const;

private:
    QString m_printer, m_title, m_server;
    int m_newestBefore = 0;
};

} // namespace printing
