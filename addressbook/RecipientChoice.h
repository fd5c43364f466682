#pragma once

// The one recipient the page's buttons act on, and how the page names it: which row stays
// current when the selection changes under the mouse, the delete question, the message when
// several rows are selected, and what an export says it wrote.

#include <QString>

#include <vector>

namespace recipientchoice {

// The row that is current once a click has changed the selection: the current row itself when
// it is selected (or nothing is), otherwise the selected row nearest to it, the upper one on a
// tie. selected need not be sorted.
int settledRow(int current, const std::vector<int> &selected);

// A recipient as a question names it: the name, the company and the start of the address, one
// to a line, each cut to a length that fits a box. Fields are given in table column order
// (单位名称, 收件人姓名, 收件地址, ...).
QString recipientLines(const QStringList &fields);

// "要删除这个收件人吗？" with the recipient's lines.
QString deleteQuestion(const QStringList &fields);

// What the page says when an action that takes one recipient finds several rows selected.
enum class OneOnly { Modify, Delete, SinglePrint };
QString severalSelected(OneOnly action, int count);

// The line under the grid when several rows are selected; empty for one or none.
QString selectionCount(int count);

// What an export says it wrote: how many recipients, and whether they were the whole book or
// the rows of a search.
QString exportDone(int rows, bool searchResult);

} // namespace recipientchoice
