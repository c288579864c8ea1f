#include "ai/core/Glossary.h"

#include "document/core/MyanmarText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// A glossary larger than this is not a list of names and terms.
constexpr qint64 kMaxGlossaryBytes = 4 * 1024 * 1024;

// The fields of one CSV line: quoted fields may hold commas and doubled quotes.
QStringList csvFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// Whether `term` occurs in `text` with no letter or digit joined to either end.
bool containsWord(const QString& text, const QString& term)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(term, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + term.size();
        const bool startOk = at == 0 || !isWordChar(text.at(at - 1)) || !isWordChar(term.front());
        const bool endOk = end >= text.size() || !isWordChar(text.at(end)) || !isWordChar(term.back());
        if (startOk && endOk)
            return true;
        from = at + 1;
    }
}

} // namespace

Glossary Glossary::parse(const QString& text, bool csv)
{
    Glossary glossary;
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (normalized.startsWith(QChar(0xFEFF)))
        normalized.remove(0, 1);
    for (const QString& line : normalized.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = csv ? csvFields(line) : line.split(QLatin1Char('\t'));
        if (fields.size() < 2)
            continue;
        const QString source = fields.at(0).simplified();
        const QString target = normalizeMyanmarUnicodeText(fields.at(1).simplified());
        if (source.isEmpty() || target.isEmpty())
            continue;
        glossary.m_terms.append({source, target});
    }
    return glossary;
}

std::optional<Glossary> Glossary::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    if (file.size() > kMaxGlossaryBytes) {
        if (error)
            *error = QStringLiteral("the file is too large for a glossary");
        return std::nullopt;
    }
    const bool csv = QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
    return parse(QString::fromUtf8(file.readAll()), csv);
}

QString Glossary::pathBeside(const QString& documentPath)
{
    const QFileInfo info(documentPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".glossary.tsv");
}

QList<GlossaryTerm> Glossary::termsIn(const QString& text) const
{
    QList<GlossaryTerm> found;
    for (const GlossaryTerm& term : m_terms) {
        if (containsWord(text, term.source))
            found << term;
    }
    return found;
}

QList<GlossaryTerm> Glossary::missingIn(const QString& source, const QString& translation) const
{
    QList<GlossaryTerm> missing;
    const QString text = normalizeMyanmarUnicodeText(translation);
    for (const GlossaryTerm& term : termsIn(source)) {
        if (!text.contains(term.target, Qt::CaseInsensitive))
            missing << term;
    }
    return missing;
}
