#include "ai/core/CueAnswer.h"

#include "document/core/MyanmarText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// (id, text) pairs in the order the answer gave them.
using Items = QList<QPair<int, QString>>;

bool readId(const QJsonValue& v, int* id)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d < 0 || d > 1e9 || d != double(qint64(d)))
            return false;
        *id = int(d);
        return true;
    }
    bool ok = false;
    QString s = v.toString().trimmed();
    if (s.startsWith(QLatin1String("L:")))
        s = s.mid(2);
    *id = s.toInt(&ok);
    return ok && *id >= 0;
}

void readArray(const QJsonArray& array, Items* items)
{
    for (const QJsonValue& entry : array) {
        const QJsonObject o = entry.toObject();
        int id = -1;
        if (!readId(o.value(QLatin1String("id")), &id) || !o.value(QLatin1String("text")).isString())
            continue;
        items->append({id, o.value(QLatin1String("text")).toString()});
    }
}

// The whole answer as one JSON cue list (code fences and a preamble before
// the first brace allowed). False when it is not one.
bool readWholeJson(const QString& answer, Items* items)
{
    const qsizetype open = answer.indexOf(QRegularExpression(QStringLiteral("[\\{\\[]")));
    if (open < 0)
        return false;
    const qsizetype close = std::max(answer.lastIndexOf(QLatin1Char('}')), answer.lastIndexOf(QLatin1Char(']')));
    if (close <= open)
        return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    if (doc.isArray()) {
        readArray(doc.array(), items);
        return true;
    }
    const QJsonValue list = doc.object().value(QLatin1String("translations"));
    if (!list.isArray())
        return false;
    readArray(list.toArray(), items);
    return true;
}

// Complete {"id":…,"text":"…"} objects wherever they stand: what is left of a
// list cut off at the token limit, or one wrapped in other text.
void readJsonObjects(const QString& answer, Items* items)
{
    static const QRegularExpression object(
        QStringLiteral("\\{\\s*\"id\"\\s*:\\s*\"?(\\d+)\"?\\s*,\\s*\"text\"\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")\\s*\\}"));
    auto it = object.globalMatch(answer);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QJsonDocument text = QJsonDocument::fromJson(("[" + m.captured(2) + "]").toUtf8());
        if (text.isArray() && text.array().at(0).isString())
            items->append({m.captured(1).toInt(), text.array().at(0).toString()});
    }
}

// Tagged lines. A row without a tag belongs to the cue before it only while
// that cue's source has rows left; anything else untagged (a preamble, a
// closing remark) is dropped.
void readTaggedLines(const QString& answer, const QHash<int, int>& rowsOf, Items* items)
{
    static const QRegularExpression tagged(QStringLiteral("^\\s*\\[L:(\\d{1,9})\\]\\s?(.*)$"));
    QString normalized = answer;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    int rowsLeft = 0;
    for (const QString& line : normalized.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = tagged.match(line);
        if (m.hasMatch()) {
            const int id = m.captured(1).toInt();
            items->append({id, m.captured(2).trimmed()});
            rowsLeft = rowsOf.value(id, 1) - 1;
            continue;
        }
        if (rowsLeft > 0 && !items->isEmpty() && !line.trimmed().isEmpty()) {
            items->last().second += QLatin1Char('\n') + line.trimmed();
            --rowsLeft;
        }
    }
}

} // namespace

CueAnswerCheck readCueAnswer(const QString& answer, const QList<CueRequestItem>& asked, bool cutShort)
{
    QHash<int, int> rowsOf;
    for (const CueRequestItem& item : asked)
        rowsOf.insert(item.id, int(item.text.count(QLatin1Char('\n'))) + 1);

    Items items;
    const bool wholeJson = readWholeJson(answer, &items);
    if (!wholeJson)
        readJsonObjects(answer, &items);
    const bool fromText = !wholeJson && items.isEmpty();
    if (fromText)
        readTaggedLines(answer, rowsOf, &items);
    // A plain-text answer stopped at the token limit may end inside its last
    // cue; JSON objects are only read when complete.
    if (cutShort && fromText && !items.isEmpty())
        items.removeLast();

    CueAnswerCheck check;
    check.readable = !items.isEmpty();
    QHash<int, int> seen;
    for (const auto& [id, text] : std::as_const(items)) {
        if (!rowsOf.contains(id)) {
            if (!check.extra.contains(id))
                check.extra << id;
            continue;
        }
        ++seen[id];
        const QString clean = text.trimmed();
        if (!clean.isEmpty())
            check.accepted.insert(id, normalizeMyanmarUnicodeText(clean));
    }
    for (const CueRequestItem& item : asked) {
        // Given twice: which of the two belongs to the cue is not known.
        if (seen.value(item.id) > 1)
            check.accepted.remove(item.id);
        if (!check.accepted.contains(item.id))
            check.missing << item.id;
    }
    return check;
}
