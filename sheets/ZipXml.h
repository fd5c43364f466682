#pragma once

// What the .xlsx and .ods readers share to read a zip package's XML parts safely, whoever made
// the file: each part's XML through guards (no DTD, bounded nesting and texts, Chinese errors),
// progress reported a few times a second however the time is spent, and the rows handed to the
// sink held to what the file's bytes can honestly hold.

#include "sheets/RowSink.h"
#include "sheets/ZipArchive.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <memory>

namespace zipxml {

// Reports progress to the sink now and then, through the whole of a reading.
class Pacer
{
public:
    Pacer(sheets::RowSink &sink, qint64 total) : m_sink(sink), m_total(std::max<qint64>(total, 1))
    {
        m_timer.start();
    }
    // The reading is in stage (from 0) of stages, each going through the whole file.
    void setStage(int stage, int stages)
    {
        m_stage = stage;
        m_stages = std::max(stages, 1);
    }
    // Cheap enough to call for every token or row: whether to ask the sink (check()) now. work
    // counts bytes of XML read, as one token may be long.
    bool due(qint64 work)
    {
        if (++m_ticks < 1024 && work - m_lastWork < (1 << 20))
            return false;
        m_ticks = 0;
        m_lastWork = work;
        return true;
    }
    // Asks the sink, at most a few times a second; position is where in the file reading is.
    // False once the sink said stop.
    bool check(qint64 position);
    bool stopped() const { return m_stopped; }

private:
    sheets::RowSink &m_sink;
    qint64 m_total;
    int m_stage = 0, m_stages = 1;
    int m_ticks = 0;
    qint64 m_lastWork = 0;
    QElapsedTimer m_timer;
    bool m_stopped = false;
};

// One XML part of the package, read as a stream.
class XmlPart
{
public:
    // shown names the part in messages (工作表“客户”).
    XmlPart(ZipArchive &zip, const QString &name, const QString &shown, Pacer &pacer);
    bool exists() const { return m_part != nullptr; }
    QString shown() const { return m_shown; }
    QXmlStreamReader &xml() { return m_xml; }

    // As QXmlStreamReader's readNext(), readNextStartElement(), skipCurrentElement() and
    // readElementText(), with the guards.
    QXmlStreamReader::TokenType next();
    bool nextStartElement();
    void skip();
    QString elementText();
    // False, with the reading stopped, when text is longer than a cell can be.
    bool checkCellText(const QString &text);

    // Stops the reading for why (Chinese); error() then returns it.
    void refuse(const QString &why);
    // The sink said stop.
    bool cancelled() const { return m_pacer.stopped(); }
    // Call now and then in long work between tokens. False when the sink said stop.
    bool tick();
    // Empty when the part was read without trouble; else why not, in Chinese.
    QString error() const;
    // Only why the reading was refused (too large, too deep, a DTD...), not damage or an XML error.
    QString refusal() const;
    qint64 position() const { return m_part ? m_part->filePosition() : 0; }

private:
    std::unique_ptr<ZipPart> m_part;
    QString m_shown;
    Pacer &m_pacer;
    QXmlStreamReader m_xml;
    QString m_refusal;
    int m_depth = 0;
};

// Keeps the rows a reading hands over (their cells and text, repeats counted) in proportion to
// the file's size, so that no file can make the import work far out of measure with its bytes.
class Expansion
{
public:
    explicit Expansion(qint64 fileSize);
    // Charges handing over row times; false when that goes beyond the measure.
    bool charge(const sheets::Row &row, qint64 times = 1);
    // Why the last charge failed, for the part shown as what, the row at number.
    QString refusal(const QString &what, qint64 number) const;

private:
    qint64 m_left;
    qint64 m_fileSize;
};

} // namespace zipxml
