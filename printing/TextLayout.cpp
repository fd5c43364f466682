#include "printing/TextLayout.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace textlayout {

namespace {

// Tolerance for comparing lengths in millimetres measured from floating-point metrics.
constexpr double kEpsilonMm = 1e-6;

bool isLatinOrDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c.isLetterOrNumber() && c.script() == QChar::Script_Latin);
}

// Positions where a new line may start, in increasing order, ending with text.size().
std::vector<int> breakPositions(const QString &text)
{
    std::vector<int> positions;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (int pos = finder.toNextBoundary(); pos > 0 && pos < text.size(); pos = finder.toNextBoundary()) {
        // Keep a house number or a Latin run with the character that follows it ("88号").
        if (isLatinOrDigit(text.at(pos - 1)) && !text.at(pos).isSpace())
            continue;
        positions.push_back(pos);
    }
    positions.push_back(int(text.size()));
    return positions;
}

int trimmedEnd(const QString &text, int begin, int end)
{
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return end;
}

// Splits text[begin, end), which is wider than widthMm, where the width runs out; at least one
// character (one grapheme) goes on each line. Returns the start of the rest.
int breakWhereWidthRunsOut(const QString &text, int begin, int end, const printing::MmFontMetrics &metrics,
                           double widthMm, QStringList &lines)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    while (begin < end) {
        graphemes.setPosition(begin);
        int fit = graphemes.toNextBoundary(); // always take one grapheme
        for (;;) {
            graphemes.setPosition(fit);
            const int next = graphemes.toNextBoundary();
            if (next < 0 || next > end || metrics.width(text.mid(begin, next - begin)) > widthMm + kEpsilonMm)
                break;
            fit = next;
        }
        if (fit >= end)
            return begin; // the rest fits: it starts the next line
        lines << text.mid(begin, fit - begin);
        begin = fit;
    }
    return begin;
}

void wrapParagraph(const QString &text, const printing::MmFontMetrics &metrics, double widthMm,
                   QStringList &lines)
{
    if (metrics.width(text) <= widthMm + kEpsilonMm) {
        lines << text;
        return;
    }
    int lineStart = 0;
    double lineWidth = 0; // width of text[lineStart, segmentStart) including trailing blanks
    int segmentStart = 0;
    for (int segmentEnd : breakPositions(text)) {
        const int contentEnd = trimmedEnd(text, segmentStart, segmentEnd);
        const double content = metrics.width(text.mid(segmentStart, contentEnd - segmentStart));
        if (lineWidth + content > widthMm + kEpsilonMm) {
            if (segmentStart > lineStart) {
                lines << text.mid(lineStart, trimmedEnd(text, lineStart, segmentStart) - lineStart);
                lineStart = segmentStart;
                lineWidth = 0;
            }
            if (content > widthMm + kEpsilonMm) {
                lineStart = breakWhereWidthRunsOut(text, lineStart, contentEnd, metrics, widthMm, lines);
                lineWidth = metrics.width(text.mid(lineStart, segmentEnd - lineStart));
                segmentStart = segmentEnd;
                continue;
            }
        }
        lineWidth += content + metrics.width(text.mid(contentEnd, segmentEnd - contentEnd));
        segmentStart = segmentEnd;
    }
    if (lineStart < text.size())
        lines << text.mid(lineStart, trimmedEnd(text, lineStart, int(text.size())) - lineStart);
}

} // namespace

QStringList paragraphs(const QString &value)
{
    if (value.isEmpty())
        return {};
    QString text = value;
    text.remove(QLatin1Char('\n'));
    return text.split(QLatin1Char('\r'));
}

Fitted layoutFitted(const QString &value, const printing::MmFontMetrics &metrics)
{
    Fitted result{QString(), 0.0};
    const QStringList lines = paragraphs(value);
    for (const QString &line : lines)
        result.widthMm = std::max(result.widthMm, metrics.width(line));
    if (!lines.isEmpty())
        result.line = lines.first();
    return result;
}

QStringList wrap(const QString &value, const printing::MmFontMetrics &metrics, double widthMm)
{
    QStringList lines;
    for (const QString &paragraph : paragraphs(value))
        wrapParagraph(paragraph, metrics, widthMm, lines);
    return lines;
}

namespace {

// The sizes to try, largest first: the font's own, then half a point smaller each, down to
// minPoints (or the font's own size when that is smaller still).
std::vector<qreal> sizesFrom(qreal startPoints, qreal minPoints)
{
    std::vector<qreal> sizes{startPoints};
    minPoints = std::min(minPoints, startPoints);
    for (qreal points = startPoints - 0.5; points > minPoints + 1e-6; points -= 0.5)
        sizes.push_back(points);
    if (sizes.back() > minPoints + 1e-6)
        sizes.push_back(minPoints);
    return sizes;
}

// How many lines of the font the height holds.
int linesIn(const printing::MmFontMetrics &metrics, double heightMm)
{
    return int(std::floor((heightMm + 1e-3) / metrics.lineSpacing()));
}

double widest(const QStringList &lines, const printing::MmFontMetrics &metrics)
{
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.width(line));
    return width;
}

BoxFit finished(int font, QStringList lines, double widthMm, Fit how)
{
    BoxFit fit;
    fit.font = font;
    fit.lines = std::move(lines);
    fit.widthMm = widthMm;
    fit.fit = how;
    return fit;
}

// The lines wrapped at the largest size whose lines all fit the box; else the lines that fit at
// the smallest size, cut.
BoxFit wrapInBox(const QString &value, printing::FontTable &fonts, int font, const std::vector<qreal> &sizes,
                 double widthMm, double heightMm, Fit wrapped)
{
    double ownInk = -1, ownSpacing = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // An address mostly fits at its own size: wrapping it there is the quickest way to know.
        if (i > 0 || wrapped != Fit::Shrunk) {
            // Widths and line spacing grow with the size: from the field's own size they tell,
            // with some slack for rounding, at which sizes the value cannot fill all the lines of
            // the box together, and need not be wrapped to know.
            if (ownInk < 0) {
                QString ink;
                for (const QChar c : value)
                    if (!c.isSpace())
                        ink += c;
                ownInk = fonts.metrics(font).width(ink);
                ownSpacing = fonts.metrics(font).lineSpacing();
            }
            const double scale = sizes[i] / sizes[0];
            const int roughRoom = int(std::floor(heightMm * 1.02 / (ownSpacing * scale)));
            if (roughRoom < 1 || ownInk * scale > roughRoom * widthMm * 1.02)
                continue;
        }
        const int sized = i == 0 ? font : fonts.withPointSize(font, sizes[i]);
        const printing::MmFontMetrics &metrics = fonts.metrics(sized);
        const int room = linesIn(metrics, heightMm);
        // A line that did not fit on one line needs two.
        if (room < (wrapped == Fit::Wrapped ? 2 : 1))
            continue;
        const QStringList lines = wrap(value, metrics, widthMm);
        if (lines.size() > room)
            continue;
        const double width = widest(lines, metrics);
        if (width <= widthMm + kEpsilonMm)
            return finished(sized, lines, width, i == 0 && wrapped == Fit::Shrunk ? Fit::AsSet : wrapped);
    }
    const int smallest = sizes.size() == 1 ? font : fonts.withPointSize(font, sizes.back());
    const printing::MmFontMetrics &metrics = fonts.metrics(smallest);
    QStringList lines;
    double width = 0;
    // Only whole lines within the box: none when it is lower than a line or narrower than a character.
    for (const QString &line : wrap(value, metrics, widthMm)) {
        const double w = metrics.width(line);
        if (lines.size() >= linesIn(metrics, heightMm) || w > widthMm + kEpsilonMm)
            break;
        lines << line;
        width = std::max(width, w);
    }
    return finished(smallest, lines, width, Fit::Cut);
}

} // namespace

BoxFit fitLine(const QString &value, printing::FontTable &fonts, int font, double widthMm, double heightMm,
               qreal minPoints)
{
    BoxFit fit;
    fit.font = font;
    const QString line = paragraphs(value).value(0);
    if (line.isEmpty())
        return fit;
    const qreal startPoints = fonts.font(font).pointSizeF();
    const std::vector<qreal> sizes = sizesFrom(startPoints, minPoints);
    const printing::MmFontMetrics &own = fonts.metrics(font);
    const double ownWidth = own.width(line);
    if (ownWidth <= widthMm + kEpsilonMm && linesIn(own, heightMm) >= 1)
        return finished(font, {line}, ownWidth, Fit::AsSet);
    // Widths grow with the size: skip the sizes at which the line is plainly too wide.
    const qreal scaled = ownWidth > 0 ? startPoints * widthMm / ownWidth : startPoints;
    for (size_t i = 1; i < sizes.size(); ++i) {
        if (sizes[i] > scaled + 0.5)
            continue;
        const int sized = fonts.withPointSize(font, sizes[i]);
        const printing::MmFontMetrics &metrics = fonts.metrics(sized);
        const double width = metrics.width(line);
        if (width <= widthMm + kEpsilonMm && linesIn(metrics, heightMm) >= 1)
            return finished(sized, {line}, width, Fit::Shrunk);
    }
    return wrapInBox(line, fonts, font, sizes, widthMm, heightMm, Fit::Wrapped);
}

BoxFit fitAddress(const QString &value, printing::FontTable &fonts, int font, double widthMm, double heightMm,
                  qreal minPoints)
{
    BoxFit fit;
    fit.font = font;
    if (value.isEmpty())
        return fit;
    return wrapInBox(value, fonts, font, sizesFrom(fonts.font(font).pointSizeF(), minPoints), widthMm,
                     heightMm, Fit::Shrunk);
}

int fitBoxes(const QStringList &characters, printing::FontTable &fonts, int font, double widthMm,
             double pitchMm, double heightMm, qreal minPoints)
{
    if (pitchMm <= 0 || characters.size() > int(std::floor(widthMm / pitchMm + 1e-6)))
        return -1;
    const std::vector<qreal> sizes = sizesFrom(fonts.font(font).pointSizeF(), minPoints);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int sized = i == 0 ? font : fonts.withPointSize(font, sizes[i]);
        const printing::MmFontMetrics &metrics = fonts.metrics(sized);
        if (linesIn(metrics, heightMm) >= 1 && widest(characters, metrics) <= pitchMm + kEpsilonMm)
            return sized;
    }
    return -1;
}

} // namespace textlayout
