/*
 * Builds the text sent to a chat provider for subtitle translation: a batch prompt that lists the
 * chosen cues by id, with neighbouring cues as context and matching glossary terms, and a one-cue
 * prompt. cuesToSend picks which indexes go, requestItems turns them into cleaned source rows, and
 * buildBatchPrompt fills the template with those rows, the context from buildBatchStoryContext and
 * a language-specific task. estimate walks the document in batch-sized steps from the current cue
 * and builds each prompt to count its characters. cuesToSend, requestItems, buildBatchStoryContext
 * and estimate return empty results when _state is not alive.
 */
#include "ai/core/BatchTranslation.h"

#include "ai/core/AiSettings.h"
#include "document/core/SubtitleMarkup.h"
#include "document/core/TranslationRecord.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// The prompts keep their wording, line breaks and the Myanmar particles
// exactly; {NAME} marks the parts filled in. The rules go once per request,
// the context holds only cues not being translated, and the answer is asked
// for as a JSON cue list (the word "JSON" is also what JSON-mode providers
// require in the prompt).
const char* const kBatchPrompt = R"({TASK} CONTEXT holds neighbouring cues, not to translate: read it for speaker, mood, names, continuity.
Keep names, pronouns, tone consistent; natural, short phrasing; never merge or split cues; keep line breaks; no notes.
{STYLE}Answer JSON only: {"translations":[{"id":<id>,"text":"<translation>"}]}, each id once.

{GLOSSARY}CONTEXT:
{CONTEXT}

CUES:
{BATCH}
)";

// These texts fill {TASK} and {STYLE}. The Burmese pair is used only when the target equals
// AiSettings::burmeseTargetLanguage(); every other language gets kOtherTask and an empty style.
const char* const kBurmeseTask = "Translate the CUES from English into natural spoken Burmese subtitles.";
const char* const kBurmeseStyle = "Prefer တယ်, နေတာ, တာပေါ့, လေ, လား, နော်; avoid သည်, သနည်း, ပါသည်.\n";
// %1 is filled by QString::arg with the target language's name before the template is filled, not
// by fillTemplate.
const char* const kOtherTask = "Translate the CUES into natural, accurate %1 subtitles.";

// One-cue prompts for buildSingleCuePrompt: {TEXT} receives the cue with markup stripped, placed
// inside the quotes as it is.
const char* const kSinglePromptBurmese = R"(Act as a professional Movie Subtitle Translator. English to natural spoken Burmese. Rules: Use "တယ်", "နေတာ", "တာပေါ့", "လေ", "လား", "နော်". No "သည်", "သနည်း", "ပါသည်". Dialogue: "{TEXT}")";

// {LANGUAGE} receives the target language's name as stored in the settings.
const char* const kSinglePromptOther = R"(Act as a professional Movie Subtitle Translator. Natural, accurate {LANGUAGE}. Dialogue: "{TEXT}")";

// Fills {NAME} placeholders in one pass, so text put in (a cue that happens to
// contain "{BATCH}") is never expanded again.
QString fillTemplate(const char* utf8Template, const QHash<QString, QString>& values)
{
    // The templates hold non-ASCII script, so they are decoded as UTF-8 rather than Latin-1.
    const QString tpl = QString::fromUtf8(utf8Template);
    QString out;
    // The extra 256 characters are only a sizing guess for the inserted values; the string still
    // grows as needed.
    out.reserve(tpl.size() + 256);
    qsizetype i = 0;
    while (i < tpl.size()) {
        // A '{' opens a placeholder only if a '}' follows and the name between them is a key in
        // values; otherwise the brace is copied as text. The JSON sample {"translations":[...]}
        // matches no key, so it passes through unchanged.
        if (tpl.at(i) == QLatin1Char('{')) {
            // indexOf returns -1 when there is no later '}', which fails the close > i test below.
            const qsizetype close = tpl.indexOf(QLatin1Char('}'), i + 1);
            if (close > i) {
                const QString name = tpl.mid(i + 1, close - i - 1);
                const auto it = values.constFind(name);
                if (it != values.constEnd()) {
                    out += it.value();
                    // Reading resumes in the template past the '}', never in out, which is what
                    // keeps inserted text from being expanded again.
                    i = close + 1;
                    continue;
                }
            }
        }
        out += tpl.at(i);
        ++i;
    }
    return out;
}


// Rows of a cue's source as they are sent: markup removed, line breaks kept
// as "\n", blank rows dropped.
QString cueRows(const QString& source)
{
    QString text = stripSubtitleMarkup(source);
    // Example: "Hi\r\n\r\n  there " becomes "Hi\n\n  there ", then splits into three rows; the
    // blank one is dropped and the others trimmed, giving "Hi\nthere".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList rows;
    for (const QString& row : text.split(QLatin1Char('\n'))) {
        if (!row.trimmed().isEmpty())
            rows << row.trimmed();
    }
    // An empty result makes cuesToSend skip the cue.
    return rows.join(QLatin1Char('\n'));
}

// Share of letters in Myanmar script (U+1000..U+109F, extensions A and B).
bool isMostlyMyanmar(const QString& text)
{
    int letters = 0;
    int myanmar = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Myanmar code points count even when QChar::isLetter rejects them, so vowel signs and
        // other marks in that script still count on both sides.
        const bool inMyanmar = (u >= 0x1000 && u <= 0x109F) || (u >= 0xAA60 && u <= 0xAA7F) || (u >= 0xA9E0 && u <= 0xA9FF);
        if (inMyanmar)
            ++myanmar;
        // Digits, spaces and punctuation count in neither total.
        if (inMyanmar || c.isLetter())
            ++letters;
    }
    // A strict majority is needed: 3 Myanmar of 5 letters passes (6 > 5), 2 of 4 does not (4 > 4
    // is false). Text without letters never counts as Myanmar.
    return letters > 0 && myanmar * 2 > letters;
}

} // namespace

Glossary BatchTranslation::glossary() const
{
    // A glossary given at construction wins. Without one, the file beside the document is read
    // again on each call; nothing is cached.
    if (_glossary)
        return *_glossary;
    // A document without a path has no place for a glossary file, so it gets an empty one.
    if (!_state.alive() || !_state.document->path())
        return {};
    const QString path = Glossary::pathBeside(*_state.document->path());
    QString error;
    // A missing file gives nullopt with no error text, so it causes no warning; only a failed read
    // fills error.
    const std::optional<Glossary> read = QFileInfo::exists(path) ? Glossary::read(path, &error) : std::nullopt;
    if (!read && !error.isEmpty())
        qWarning().noquote() << "Could not read the glossary" << path << ":" << error;
    // After a failed read the run goes on with an empty glossary rather than stopping.
    return read.value_or(Glossary());
}

bool BatchTranslation::isUntranslated(const SubtitleItem& item, const QString& targetLanguage)
{
    // holdsTranslation is checked first, so the script test only decides for cues without a
    // recorded translation.
    if (holdsTranslation(item))
        return false;
    // A file read in the target's own script needs no translation.
    return !(targetLanguage == AiSettings::burmeseTargetLanguage() && isMostlyMyanmar(item.translated));
}

QString BatchTranslation::buildSingleCuePrompt(const QString& text) const
{
    // Without a settings object the language is empty, so the non-Burmese prompt goes out with an
    // empty {LANGUAGE}.
    const QString language = _state.ai ? _state.ai->targetLanguage() : QString();
    const QString plain = stripSubtitleMarkup(text);
    if (language == AiSettings::burmeseTargetLanguage())
        return fillTemplate(kSinglePromptBurmese, {{QStringLiteral("TEXT"), plain}});
    return fillTemplate(kSinglePromptOther, {{QStringLiteral("LANGUAGE"), language}, {QStringLiteral("TEXT"), plain}});
}

QList<int> BatchTranslation::cuesToSend(int start, int end, bool onlyUntranslated) const
{
    QList<int> ids;
    if (!_state.alive())
        return ids;
    const SubtitleList& list = _state.document->cues();
    const QString language = _state.ai->targetLanguage();
    // start is raised to 0 and end held to the list size, so out-of-range bounds give a shorter
    // list; the ids come out in ascending order.
    for (int i = std::max(start, 0); i < end && i < list.size(); ++i) {
        if (onlyUntranslated && !isUntranslated(list.at(i), language))
            continue;
        if (cueRows(list.at(i).sourceText).isEmpty())
            continue;  // nothing to translate, nothing an answer could be checked against
        ids << i;
    }
    return ids;
}

QList<CueRequestItem> BatchTranslation::requestItems(const QList<int>& ids) const
{
    QList<CueRequestItem> items;
    if (!_state.alive())
        return items;
    for (const int id : ids) {
        // Ids no longer in the document are dropped silently, so items can be shorter than ids.
        if (_state.document->contains(id))
            items.append({id, cueRows(_state.document->cue(id).sourceText)});
    }
    return items;
}

QString BatchTranslation::buildBatchPrompt(const QList<CueRequestItem>& items) const
{
    QStringList batch;
    QList<int> ids;
    for (const CueRequestItem& item : items) {
        // Each cue becomes "[L:<id>] <rows>": id 7 with rows "Hi\nthere" gives "[L:7] Hi" and
        // "there" on the next line, and the id is the zero-based index the JSON sample asks back.
        batch << QStringLiteral("[L:") + QString::number(item.id) + QStringLiteral("] ") + item.text;
        ids << item.id;
    }
    QStringList terms;
    // Only a glossary passed at construction is used here; an object built without one sends no
    // glossary block even when glossary() would read a file, which is why estimate builds a copy
    // carrying it.
    if (_glossary) {
        for (const CueRequestItem& item : items) {
            for (const GlossaryTerm& term : _glossary->termsIn(item.text)) {
                const QString line = term.source + QStringLiteral(" = ") + term.target;
                // The same term found in several cues is listed once, in first-seen order.
                if (!terms.contains(line))
                    terms << line;
            }
        }
    }
    const QString language = _state.ai ? _state.ai->targetLanguage() : QString();
    const bool burmese = language == AiSettings::burmeseTargetLanguage();
    const QHash<QString, QString> values = {
        {QStringLiteral("TASK"), burmese ? QString::fromUtf8(kBurmeseTask) : QString::fromUtf8(kOtherTask).arg(language)},
        {QStringLiteral("STYLE"), burmese ? QString::fromUtf8(kBurmeseStyle) : QString()},
        {QStringLiteral("GLOSSARY"), terms.isEmpty() ? QString()
                                                     : QStringLiteral("GLOSSARY (use these renderings):\n") +
                                                           terms.join(QLatin1Char('\n')) + QStringLiteral("\n\n")},
        {QStringLiteral("CONTEXT"), buildBatchStoryContext(ids)},
        {QStringLiteral("BATCH"), batch.join(QLatin1Char('\n'))},
    };
    return fillTemplate(kBatchPrompt, values);
}

QString BatchTranslation::buildBatchStoryContext(const QList<int>& ids) const
{
    if (!_state.alive() || ids.isEmpty())
        return QString();
    const SubtitleList& list = _state.document->cues();
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // The window reaches contextBefore cues below the lowest id and contextAfter past the highest,
    // held to the list. If those were 3 and 2, ids {10,11,12} would give context from cues 7, 8,
    // 9, 13 and 14.
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    const int from = std::max(0, *low - contextBefore);
    const int to = std::min(int(list.size()), *high + 1 + contextAfter);
    QStringList lines;
    for (int i = from; i < to; ++i) {
        // Only the sent ids are skipped, so unsent cues between them (ids {10,14} leave 11–13)
        // also land in the context.
        if (ids.contains(i))
            continue;
        QString text = cueRows(list.at(i).sourceText);
        // Row breaks become " / " and runs of whitespace one space, so each context cue stays on
        // one line.
        text.replace(QLatin1Char('\n'), QStringLiteral(" / "));
        text.replace(blanks, QStringLiteral(" "));
        if (!text.trimmed().isEmpty())
            lines << QStringLiteral("(") + QString::number(i) + QStringLiteral(") ") + text.trimmed();
    }
    return lines.join(QLatin1Char('\n'));
}

QString BatchEstimate::text() const
{
    // Example output: "40 cues in 2 requests, about 3000 input tokens (characters / 4, an
    // estimate)."; "request" is singular only for exactly one.
    return QStringLiteral("%1 cues in %2 %3, about %4 input tokens (characters / 4, an estimate).")
        .arg(cues)
        .arg(requests)
        .arg(requests == 1 ? QStringLiteral("request") : QStringLiteral("requests"))
        .arg(inputTokens);
}

BatchEstimate BatchTranslation::estimate(int batchSize, bool onlyUntranslated) const
{
    BatchEstimate estimate;
    if (!_state.alive())
        return estimate;
    // A batch size below 1 becomes 1 so the loop always advances.
    batchSize = std::max(batchSize, 1);
    const int length = int(_state.document->cues().size());
    // The counted prompts are built by a copy carrying glossary(), the same glossary a run passes
    // to every batch, so the glossary block is included in the count.
    const BatchTranslation withGlossary(_state, glossary());
    qsizetype characters = 0;
    // Like translateAll, the walk starts at the current cue and steps by index, so a batch whose
    // cues are all skipped adds no request.
    for (int start = std::max(_state.document->currentIndex(), 0); start < length; start += batchSize) {
        const QList<int> ids = cuesToSend(start, std::min(start + batchSize, length), onlyUntranslated);
        if (ids.isEmpty())
            continue;
        estimate.cues += int(ids.size());
        ++estimate.requests;
        characters += withGlossary.buildBatchPrompt(requestItems(ids)).size();
    }
    // Characters are divided by 4 and rounded up: 10 characters count as 3 tokens. Only first
    // prompts are counted; retries, extra rounds and answers are not.
    estimate.inputTokens = int((characters + 3) / 4);
    return estimate;
}
