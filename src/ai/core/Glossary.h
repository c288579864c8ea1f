#pragma once
// Names and terms with the rendering a translation must use (source ->
// target). A document's glossary is a plain file beside it that the user can
// edit and share: "film.srt" -> "film.glossary.tsv", one term a line, source
// and target separated by a tab (or, in a .csv file, a comma, with CSV
// quoting). Lines starting with '#' are notes. A batch carries only the
// terms its cues contain; afterwards a cue whose source has a term but whose
// translation lacks the term's target is named.

#include <QList>
#include <QString>

#include <optional>

struct GlossaryTerm {
    QString source;
    QString target;
    bool operator==(const GlossaryTerm&) const = default;
};

class Glossary {
public:
    // The terms of a glossary file's text; `csv` for comma-separated lines.
    static Glossary parse(const QString& text, bool csv);
    // The file at `path` (.csv read as CSV, anything else as TSV); nullopt
    // and *error when it cannot be read.
    static std::optional<Glossary> read(const QString& path, QString* error);
    // The glossary beside a document file, when there is one.
    static QString pathBeside(const QString& documentPath);

    bool isEmpty() const { return m_terms.isEmpty(); }
    const QList<GlossaryTerm>& terms() const { return m_terms; }
    // Terms whose source occurs in `text` as whole words, any letter case.
    QList<GlossaryTerm> termsIn(const QString& text) const;
    // Terms of `source` whose target `translation` does not contain.
    QList<GlossaryTerm> missingIn(const QString& source, const QString& translation) const;

private:
    QList<GlossaryTerm> m_terms;
};
