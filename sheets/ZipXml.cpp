#include "sheets/ZipXml.h"

namespace zipxml {

namespace {

// Office files nest their elements a dozen deep; thousands of levels only exhaust the XML reader.
constexpr int kMaxDepth = 256;
// No text or tag of a spreadsheet comes near this without markup around it.
constexpr qint64 kLongestText = 4 << 20;

QString sizeText(qint64 bytes)
{
    if (bytes >= 1ll << 20)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 KB").arg((bytes + 1023) >> 10);
}

} // namespace

bool Pacer::check(qint64 position)
{
    if (m_stopped)
        return false;
    if (m_timer.elapsed() < 50)
        return true;
    m_timer.restart();
    const qint64 done = (m_stage * m_total + std::clamp<qint64>(position, 0, m_total)) / m_stages;
    m_stopped = !m_sink.progress(done, m_total);
    return !m_stopped;
}

XmlPart::XmlPart(ZipArchive &zip, const QString &name, const QString &shown, Pacer &pacer)
    : m_part(zip.stream(name)), m_shown(shown), m_pacer(pacer)
{
    if (!m_part)
        return;
    m_part->setShownName(shown);
    m_part->setLongestText(kLongestText);
    m_xml.setDevice(m_part.get());
}

QXmlStreamReader::TokenType XmlPart::next()
{
    switch (m_xml.readNext()) {
    case QXmlStreamReader::StartElement:
        if (++m_depth > kMaxDepth)
            refuse(
                QStringLiteral("%1的 XML 嵌套超过 %2 层，不像是表格，不予读取").arg(m_shown).arg(kMaxDepth));
        break;
    case QXmlStreamReader::EndElement:
        --m_depth;
        break;
    case QXmlStreamReader::DTD:
        // Its entities could expand a few bytes into gigabytes; no spreadsheet program writes one.
        refuse(QStringLiteral("%1中有文档类型定义（DTD），表格文件里不会有，不予读取").arg(m_shown));
        break;
    default:
        break;
    }
    tick();
    return m_xml.tokenType();
}

bool XmlPart::tick()
{
    if (m_pacer.stopped() ? false : !m_pacer.due(m_part ? m_part->pos() : 0) || m_pacer.check(position()))
        return true;
    if (!m_xml.hasError())
        m_xml.raiseError();
    return false;
}

bool XmlPart::nextStartElement()
{
    for (;;) {
        switch (next()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return false;
        default:
            break;
        }
    }
}

void XmlPart::skip()
{
    for (int depth = 1; depth > 0;) {
        switch (next()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return;
        default:
            break;
        }
    }
}

QString XmlPart::elementText()
{
    QString text;
    for (;;) {
        switch (next()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += m_xml.text();
            if (!checkCellText(text))
                return QString();
            break;
        case QXmlStreamReader::EndElement:
            return text;
        case QXmlStreamReader::StartElement:
            m_xml.raiseError(QStringLiteral("character data expected"));
            return QString();
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            return QString();
        default:
            break;
        }
    }
}

bool XmlPart::checkCellText(const QString &text)
{
    if (text.size() <= sheets::kMaxCellText)
        return true;
    refuse(QStringLiteral("%1中有一格的文字超过 %2 万字，不像是表格，不予读取")
               .arg(m_shown)
               .arg(sheets::kMaxCellText / 10000));
    return false;
}

void XmlPart::refuse(const QString &why)
{
    if (m_refusal.isEmpty() && !cancelled())
        m_refusal = why;
    if (!m_xml.hasError())
        m_xml.raiseError(why);
}

QString XmlPart::refusal() const
{
    if (!m_refusal.isEmpty() || !m_part || m_part->damaged())
        return m_refusal;
    return m_part->problem();
}

QString XmlPart::error() const
{
    if (!m_refusal.isEmpty())
        return m_refusal;
    if (m_part && !m_part->problem().isEmpty())
        return m_part->problem();
    if (m_xml.hasError() && !cancelled())
        // Qt's own words for it are English; where it is helps whoever repairs the file.
        return QStringLiteral("%1的 XML 有错（第 %2 行第 %3 列附近），文件可能已损坏")
            .arg(m_shown)
            .arg(m_xml.lineNumber())
            .arg(m_xml.columnNumber());
    return QString();
}

// A row costs 64, a cell 16 and each character 1. A file may hand over 128 for each of its bytes,
// any file 32 million: well above what spreadsheet programs' files need, and still a bound.
Expansion::Expansion(qint64 fileSize)
    : m_left(std::max<qint64>(32ll << 20, fileSize * 128)), m_fileSize(fileSize)
{
}

bool Expansion::charge(const sheets::Row &row, qint64 times)
{
    qint64 cost = 64 + 16 * (row.cells.size() + row.uncalculated.size());
    for (const QString &cell : row.cells)
        cost += cell.size();
    if (times > m_left / cost) {
        m_left = 0;
        return false;
    }
    m_left -= cost * times;
    return true;
}

QString Expansion::refusal(const QString &what, qint64 number) const
{
    return QStringLiteral(
               "%1第 %2 行起的内容展开后远多于整个文件（%3）所能容纳的，像是特意构造的文件，不予读取")
        .arg(what)
        .arg(number + 1)
        .arg(sizeText(m_fileSize));
}

} // namespace zipxml
