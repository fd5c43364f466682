#include "printing/WaybillReport.h"

#include "addresses/Postcodes.h"
#include "data/Database.h"
#include "printing/PagePainter.h"
#include "printing/TextLayout.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace printing {

namespace {

// One step of a run works this long before it lets the event loop go on.
constexpr qint64 kStepMs = 15;

// The PDF engine compresses every page through zlib, which takes and frees some 256 KB per page.
// glibc would hand that memory back to the system and fault it in again on every page, which
// costs more than drawing the page: keep freed memory in the process for reuse instead.
void keepFreedMemory()
{
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(done);
#endif
}

// The characters of a line as a reader counts them (a base letter with its marks is one).
QStringList characters(const QString &line)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        out << line.mid(start, finder.position() - start);
        start = finder.position();
    }
    return out;
}

} // namespace

WaybillReport::WaybillReport(PositionSet set, QObject *parent) : WaybillReport(builtInLayout(set), parent) {}

WaybillReport::WaybillReport(FormLayout form, QObject *parent) : QObject(parent), m_layout(std::move(form))
{
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &WaybillReport::step);
}

WaybillReport::~WaybillReport() = default;

QPageLayout WaybillReport::pageLayout(const QSizeF &paperMm)
{
    QPageLayout layout(QPageSize(paperMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // A printer takes the mode with the layout: without it a driver's minimum margins would come
    // back as page margins and move every field by them.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

PaperCheck WaybillReport::applyPageLayout(QPagedPaintDevice &device, const QSizeF &paperMm)
{
    device.setPageLayout(pageLayout(paperMm));
    return checkPaper(device.pageLayout(), paperMm);
}

bool WaybillReport::walksSource() const
{
    return m_source && m_source->isActive() && walkLength() > 0;
}

int WaybillReport::walkLength() const
{
    return m_chosenRows ? int(m_rows.size()) : m_source->recordCount();
}

bool WaybillReport::moveToWalkRow(int index)
{
    if (!m_source || !m_source->isActive())
        return false;
    if (!m_chosenRows) {
        // Walking every row moves on with next(), as a dataset is walked everywhere else.
        if (index > 0)
            m_source->next();
        return !m_source->eof();
    }
    if (index >= int(m_rows.size()) || m_rows[size_t(index)] >= m_source->recordCount())
        return false;
    m_source->setCurrentRow(m_rows[size_t(index)]);
    return true;
}

QString WaybillReport::fieldText(const LayoutField &field) const
{
    if (field.source == FieldSource::Text)
        return field.text;
    if (field.source == FieldSource::Date)
        return QLocale(QLocale::Chinese, QLocale::China)
            .toString(m_date.isValid() ? m_date : QDate::currentDate(), field.text);
    const ColumnSource &column = columnSource(field.column);
    const db::Dataset *dataset = column.record == Record::Sender ? m_sender.data() : m_recipient.data();
    if (!dataset || !dataset->isActive())
        return QString();
    try {
        return dataset->fieldText(QString::fromUtf8(column.column));
    } catch (const std::exception &) {
        return QString(); // a failed read prints as a blank field
    }
}

QString WaybillReport::recipientName() const
{
    if (!m_recipient || !m_recipient->isActive())
        return QString();
    try {
        return textlayout::paragraphs(m_recipient->fieldText(QStringLiteral("收件人姓名"))).value(0);
    } catch (const std::exception &) {
        return QString();
    }
}

std::vector<int> WaybillReport::addFieldFonts(FontTable &fonts) const
{
    fonts.add(m_layout.fieldFont()); // the run's first font, as before fields had their own
    std::vector<int> out;
    for (int i = 0; i < m_layout.fieldCount(); ++i)
        out.push_back(fonts.add(m_layout.field(i).font()));
    return out;
}

void WaybillReport::printBand(PageList &out, const std::vector<int> &fieldFonts) const
{
    Page page;
    for (int i = 0; i < m_layout.fieldCount(); ++i) {
        const LayoutField &field = m_layout.field(i);
        const QString text = fieldText(field);
        if (text.isEmpty())
            continue;
        const int font = fieldFonts[size_t(i)];
        const QString missing = out.fonts.missingCharacters(font, text);
        if (!missing.isEmpty())
            out.missing.push_back({out.count(), i, missing});
        const QRectF box = field.rectMm();
        if (field.kind == FieldKind::Boxed) {
            // Each character centred in its box, when they all fit; else the value as one line.
            const QStringList each = characters(textlayout::paragraphs(text).value(0));
            const int sized =
                textlayout::fitBoxes(each, out.fonts, font, box.width(), field.pitch.mm(), box.height());
            if (sized >= 0) {
                const MmFontMetrics &metrics = out.fonts.metrics(sized);
                const double pitch = field.pitch.mm();
                for (int c = 0; c < each.size(); ++c) {
                    const double width = metrics.width(each[c]);
                    page.addItem(
                        QRectF(box.left() + c * pitch + (pitch - width) / 2, box.top(), width, box.height()),
                        sized, {each[c]});
                }
                continue;
            }
        }
        const textlayout::BoxFit fit =
            field.kind == FieldKind::Address
                ? textlayout::fitAddress(text, out.fonts, font, box.width(), box.height())
                : textlayout::fitLine(text, out.fonts, font, box.width(), box.height());
        if (!fit.lines.isEmpty()) {
            // An address fills its box; a line is as wide as its text, as the layout view shows it.
            const double width = field.kind == FieldKind::Address ? box.width() : fit.widthMm;
            page.addItem(QRectF(box.left(), box.top(), width, box.height()), fit.font, fit.lines);
        }
        if (!fit.complete()) {
            out.shortened.push_back({out.count(), i, int(fit.lines.size()),
                                     int(characters(fit.lines.join(QString())).size()), recipientName()});
        }
    }
    page.squeeze();
    out.pages.push_back(std::move(page));
}

void WaybillReport::checkPostcode(PageList &out) const
{
    if (!m_recipient || !m_recipient->isActive())
        return;
    try {
        const addresses::PostcodeCheck check =
            addresses::checkPostcode(m_recipient->fieldText(QStringLiteral("邮政编码")),
                                     m_recipient->fieldText(QStringLiteral("收件地址")));
        if (check.verdict == addresses::PostcodeCheck::Verdict::Mismatch)
            out.postcodes.push_back({out.count(), recipientName(), check.warning});
    } catch (const std::exception &) {
        // A failed read prints as blank fields; there is nothing to compare.
    }
}

PageList WaybillReport::generate()
{
    PageList out;
    out.paperMm = m_layout.form().paperMm();
    const std::vector<int> fieldFonts = addFieldFonts(out.fonts);
    if (m_source && m_source->isActive())
        m_source->first();
    if (!walksSource()) {
        printBand(out, fieldFonts);
        return out;
    }
    out.pages.reserve(size_t(walkLength()));
    for (int i = 0; moveToWalkRow(i); ++i) {
        checkPostcode(out);
        printBand(out, fieldFonts);
    }
    return out;
}

void WaybillReport::startGeneration()
{
    cancelGeneration();
    m_pages.clear();
    m_generated = false;
    m_running = true;
    m_pages.paperMm = m_layout.form().paperMm();
    m_fieldFonts = addFieldFonts(m_pages.fonts);
    if (m_source && m_source->isActive())
        m_source->first();
    m_walking = walksSource();
    m_total = m_walking ? walkLength() : 1;
    m_done = 0;
    emit progressUpdate(0);
    m_stepTimer.start();
}

void WaybillReport::cancelGeneration()
{
    m_stepTimer.stop();
    m_running = false;
}

void WaybillReport::finishGeneration()
{
    while (m_running)
        step();
}

void WaybillReport::step()
{
    if (!m_running)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!m_walking) {
        printBand(m_pages, m_fieldFonts);
        m_done = 1;
    } else {
        // The first page goes out alone, so that a preview shows it at once.
        const bool firstStep = m_done == 0;
        while (moveToWalkRow(m_done)) {
            checkPostcode(m_pages);
            printBand(m_pages, m_fieldFonts);
            ++m_done;
            if (firstStep || clock.elapsed() >= kStepMs)
                break;
        }
    }
    const bool walkedAll =
        m_source && m_source->isActive() &&
        (m_chosenRows ? m_done >= int(m_rows.size()) : m_source->eof() || m_done >= walkLength());
    const bool finished = !m_walking || !m_source || !m_source->isActive() || walkedAll;
    emit pageAvailable(m_pages.count());
    if (finished) {
        m_running = false;
        m_generated = true;
        emit progressUpdate(100);
        emit generationFinished();
    } else {
        emit progressUpdate(int(qint64(m_done) * 100 / std::max(1, m_total)));
        m_stepTimer.start();
    }
}

bool WaybillReport::render(const PageList &pages, QPagedPaintDevice &device, int first, int last, int copies,
                           const std::function<bool(int, int)> &progress, const PrintOffset &offset,
                           Paper paperChoice)
{
    if (last < 0 || last >= pages.count())
        last = pages.count() - 1;
    first = std::max(0, first);
    if (first > last)
        return true;
    keepFreedMemory();
    if (paperChoice == Paper::Waybill)
        applyPageLayout(device, pages.paperMm);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double dpiX = device.logicalDpiX(), dpiY = device.logicalDpiY();
    // The painter starts at the corner of the printable area; in full-page mode that is the
    // paper's corner. Should a driver still keep margins, count from the paper's corner anyway.
    const QPageLayout layout = device.pageLayout();
    const QPointF margin = layout.paintRect(QPageLayout::Millimeter).topLeft() -
                           layout.fullRect(QPageLayout::Millimeter).topLeft();
    const QRectF paper(Length::fromMm(offset.dx.mm() - margin.x()).pixels(dpiX),
                       Length::fromMm(offset.dy.mm() - margin.y()).pixels(dpiY),
                       Length::fromMm(pages.paperMm.width()).pixels(dpiX),
                       Length::fromMm(pages.paperMm.height()).pixels(dpiY));
    const int total = (last - first + 1) * std::max(1, copies);
    int done = 0;
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (int i = first; i <= last; ++i) {
            if (done > 0 && !device.newPage()) {
                painter.end();
                return false;
            }
            paintPage(painter, pages.pages[size_t(i)], pages.fonts, paper, pages.paperMm);
            ++done;
            if (progress && !progress(done, total)) {
                painter.end();
                return false;
            }
        }
    }
    return painter.end();
}

namespace {

// How a field is named in a warning: by its source, which says whose it is ("收件人单位名称").
QString fieldName(const LayoutField &field)
{
    if (field.source == FieldSource::Text)
        return QStringLiteral("文字“%1”").arg(field.text);
    return field.sourceName();
}

// What of a shortened text still prints: an address by its lines, another text by its characters
// (or, for several waybills at once, characters < 0, only that it was cut).
QString whatPrints(const LayoutField &field, int lines, int characters)
{
    if (lines == 0)
        return QStringLiteral("%1的框放不下一行字，没有打印").arg(fieldName(field));
    if (field.kind == FieldKind::Address)
        return QStringLiteral("%1过长，只打印了前 %2 行").arg(fieldName(field), QString::number(lines));
    if (characters < 0)
        return QStringLiteral("%1过长，缩到最小字号仍放不下，只打印了前面一部分").arg(fieldName(field));
    return QStringLiteral("%1过长，只打印了前 %2 个字").arg(fieldName(field), QString::number(characters));
}

QString waybillNamed(int page, const QString &recipient)
{
    if (recipient.isEmpty())
        return QStringLiteral("第 %1 张快递单").arg(page + 1);
    return QStringLiteral("第 %1 张快递单（收件人 %2）").arg(QString::number(page + 1), recipient);
}

} // namespace

QStringList WaybillReport::shortenedLines(const PageList &pages) const
{
    QStringList lines;
    int page = -1;
    for (const ShortenedText &s : pages.shortened) {
        const QString part = whatPrints(m_layout.field(s.field), s.lines, s.characters);
        if (s.page == page) {
            lines.last() += QStringLiteral("；") + part;
        } else {
            lines << waybillNamed(s.page, s.recipient) + QStringLiteral("的") + part;
            page = s.page;
        }
    }
    return lines;
}

QString WaybillReport::shortenedText(const PageList &pages) const
{
    // One sentence per field and what prints of it, listing at most ten waybills and their
    // recipients. Cut lines differ in how many characters print: one sentence says they were cut.
    constexpr int kListed = 10;
    struct Group
    {
        int field, lines;
        QStringList numbers, recipients;
        int count = 0;
    };
    std::vector<Group> groups;
    for (const ShortenedText &s : pages.shortened) {
        const bool address = m_layout.field(s.field).kind == FieldKind::Address;
        const int lines = address || s.lines == 0 ? s.lines : -1;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group &g) { return g.field == s.field && g.lines == lines; });
        if (it == groups.end())
            it = groups.insert(groups.end(), Group{s.field, lines, {}, {}, 0});
        if (++it->count <= kListed) {
            it->numbers << QString::number(s.page + 1);
            if (!s.recipient.isEmpty())
                it->recipients << s.recipient;
        }
    }
    QStringList sentences;
    for (const Group &g : groups) {
        QString which = g.numbers.join(QStringLiteral("、"));
        QString whom = g.recipients.join(QStringLiteral("、"));
        if (g.count > kListed) {
            which += QStringLiteral(" 等 %1").arg(g.count);
            if (!whom.isEmpty())
                whom += QStringLiteral(" 等");
        }
        if (!whom.isEmpty())
            whom = QStringLiteral("（收件人 %1）").arg(whom);
        sentences << QStringLiteral("第 %1 张快递单%2的%3")
                         .arg(which, whom, whatPrints(m_layout.field(g.field), g.lines, -1));
    }
    return sentences.join(QStringLiteral("；"));
}

namespace {

// By code point: no font on this computer can show the characters, so the screen would show
// each of them as an empty box too.
QString quotedCharacters(const QString &characters)
{
    QStringList quoted;
    for (const char32_t c : QStringView(characters).toUcs4())
        quoted << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("（%1）").arg(quoted.join(QStringLiteral("、")));
}

} // namespace

QStringList WaybillReport::missingLines(const PageList &pages) const
{
    QStringList lines;
    int page = -1;
    for (const MissingCharacters &m : pages.missing) {
        const QString part = QStringLiteral("%1中的字%2")
                                 .arg(fieldName(m_layout.field(m.field)), quotedCharacters(m.characters));
        if (m.page == page) {
            lines.last() += QStringLiteral("、") + part;
        } else {
            if (!lines.isEmpty())
                lines.last() += QStringLiteral("没有字体能显示，会打印成空框");
            lines << QStringLiteral("第 %1 张快递单的%2").arg(m.page + 1).arg(part);
            page = m.page;
        }
    }
    if (!lines.isEmpty())
        lines.last() += QStringLiteral("没有字体能显示，会打印成空框");
    return lines;
}

QString WaybillReport::missingText(const PageList &pages) const
{
    // The first waybills by name, then how many more.
    constexpr int kListed = 10;
    const QStringList lines = missingLines(pages);
    QStringList shown = lines.mid(0, kListed);
    if (lines.size() > kListed)
        shown << QStringLiteral("另有 %1 张快递单也是这样").arg(lines.size() - kListed);
    return shown.join(QStringLiteral("；"));
}

QStringList WaybillReport::postcodeLines(const PageList &pages) const
{
    QStringList lines;
    for (const PostcodeMismatch &p : pages.postcodes)
        lines << waybillNamed(p.page, p.recipient) + QStringLiteral("：") + p.warning;
    return lines;
}

QString WaybillReport::postcodeText(const PageList &pages) const
{
    constexpr int kListed = 10;
    const QStringList lines = postcodeLines(pages);
    QStringList shown = lines.mid(0, kListed);
    if (lines.size() > kListed)
        shown << QStringLiteral("另有 %1 张快递单的邮政编码也与地址不符").arg(lines.size() - kListed);
    return shown.join(QStringLiteral("；"));
}

QString WaybillReport::warningText(const PageList &pages) const
{
    QStringList parts;
    for (const QString &part : {shortenedText(pages), missingText(pages), postcodeText(pages)})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral("；"));
}

} // namespace printing
