#pragma once
// A deliberately plain implementation of the Myanmar normalisers, written
// straight from their rules with regular expressions, a naive reordering
// pass, a naive mark sort and the plain repeat-until-unchanged loop. Tests and fuzz targets
// compare the real (windowed, hand-scanned) implementation against it.

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace reference {

inline bool isConsonant(QChar c) { return c.unicode() >= 0x1000 && c.unicode() <= 0x1021; }
inline bool isMedial(QChar c) { return c.unicode() >= 0x103B && c.unicode() <= 0x103E; }

// An E or RA right after the same mark sitting on a consonant or medial.
inline bool repeatsPlaced(const QString& s, qsizetype p)
{
    const ushort c = s[p].unicode();
    return (c == 0x1031 || c == 0x103C) && p >= 2 && s[p - 1].unicode() == c
        && (isConsonant(s[p - 2]) || isMedial(s[p - 2]));
}

inline QString moveLoosePreBaseE(const QString& in, bool full)
{
    const QChar E(0x1031), YA(0x103B), RA(0x103C);
    auto start = [&](qsizetype p) {
        if (p == 0)
            return true;
        const ushort u = in[p - 1].unicode();
        if (full && ((u >= 0x102B && u <= 0x1030) || u == 0x1032 || u == 0x1036 || u == 0x1037 || u == 0x1038
                     || u == 0x103A))
            return true;  // after a vowel sign, tone mark, asat or visarga that closes a syllable
        if (full && repeatsPlaced(in, p))
            return true;  // a second E or RA of a syllable
        if (full && ((u == 0x1039 && in[p] == E) || (u == 0x103B && in[p] == RA)))
            return true;  // E before a stacked consonant; RA after YA
        return !(isConsonant(in[p - 1]) || (u >= 0x102B && u <= 0x103E) || (u >= 0x1056 && u <= 0x1059));
    };
    auto at = [&](qsizetype p) { return p < in.size() ? in[p] : QChar(0); };
    QString out;
    qsizetype p = 0;
    while (p < in.size()) {
        const QChar c = in[p];
        const bool yr = c == YA || c == RA;
        if (yr && start(p) && at(p + 1) == E && isConsonant(at(p + 2))) {
            out += at(p + 2); out += RA; out += E; p += 3;
        } else if (full && yr && start(p) && isConsonant(at(p + 1)) && at(p + 2) == E) {
            out += at(p + 1); out += RA; out += E; p += 3;
        } else if (full && yr && start(p) && isConsonant(at(p + 1))) {
            out += at(p + 1); out += RA; p += 2;
        } else if (full && c == E && start(p) && isConsonant(at(p + 1)) && isMedial(at(p + 2))) {
            out += at(p + 1); out += at(p + 2); out += E; p += 3;
        } else if (c == E && start(p) && isConsonant(at(p + 1))) {
            out += at(p + 1); out += E; p += 2;
        } else {
            out += c; ++p;
        }
    }
    return out;
}

// Byte-order marks go; zero-width space, joiner and non-joiner go only in
// front of a Myanmar mark other than E and RA; the document normaliser drops
// a dotted circle next to Myanmar text. Neighbours are looked for past
// what may go.
inline QString removeInvisibles(const QString& in, bool document)
{
    static const QRegularExpression mark(QStringLiteral(
        "[\\x{102B}-\\x{1030}\\x{1032}-\\x{103B}\\x{103D}\\x{103E}\\x{1056}-\\x{1059}\\x{105E}-\\x{1060}"
        "\\x{1062}-\\x{1064}\\x{1067}-\\x{106D}\\x{1071}-\\x{1074}\\x{1082}-\\x{108D}\\x{108F}\\x{109A}-\\x{109D}]"));
    auto skippable = [&](QChar c) {
        const ushort u = c.unicode();
        return u == 0xFEFF || u == 0x200B || u == 0x200C || u == 0x200D || (document && u == 0x25CC);
    };
    auto nearest = [&](qsizetype i, int step) -> QChar {
        for (; i >= 0 && i < in.size(); i += step)
            if (!skippable(in[i]))
                return in[i];
        return QChar(0);
    };
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const ushort u = in[i].unicode();
        bool drop = u == 0xFEFF;
        if (u == 0x200B || u == 0x200C || u == 0x200D)
            drop = mark.match(QString(nearest(i + 1, 1))).hasMatch();
        if (document && u == 0x25CC) {
            const ushort a = nearest(i - 1, -1).unicode();
            const ushort b = nearest(i + 1, 1).unicode();
            drop = (a >= 0x1000 && a <= 0x109F) || (b >= 0x1000 && b <= 0x109F);
        }
        if (!drop)
            out += in[i];
    }
    return out;
}

// Storage-order rank of a syllable's marks; 0 for anything else (it ends a
// run of marks). An asat before a virama (kinzi) or between a consonant and a
// lower vowel stays where it is.
inline int markRank(const QString& s, qsizetype i)
{
    static const QString order = QStringLiteral("\u103B\u103C\u103D\u103E\u1031\u102D\u102E\u1032"
                                                "\u102F\u1030\u102B\u102C\u1036\u1037\u103A\u1038");
    static const int ranks[] = {1, 2, 3, 4, 5, 6, 6, 6, 7, 7, 8, 8, 9, 10, 11, 12};
    const qsizetype k = order.indexOf(s[i]);
    if (k < 0)
        return 0;
    if (repeatsPlaced(s, i))
        return 0;
    if (ranks[k] < 6 && i > 0 && order.indexOf(s[i - 1]) >= 5)
        return 0;  // an E or medial after a vowel or later mark: the next syllable's
    if (s[i].unicode() == 0x103A && i + 1 < s.size()) {
        const ushort next = s[i + 1].unicode();
        if (next == 0x1039)
            return 0;
        if (i > 0 && s[i - 1].unicode() >= 0x1000 && s[i - 1].unicode() <= 0x102A && (next == 0x102F || next == 0x1030))
            return 0;
    }
    return ranks[k];
}

// Each run of marks stably sorted by rank, later copies of a mark dropped.
inline QString orderMarks(const QString& in)
{
    QString out;
    qsizetype i = 0;
    while (i < in.size()) {
        if (markRank(in, i) == 0) {
            out += in[i++];
            continue;
        }
        QList<QPair<int, QChar>> run;
        for (; i < in.size() && markRank(in, i) != 0; ++i)
            run.append({markRank(in, i), in[i]});
        std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QString kept;
        for (const auto& m : run) {
            if (!kept.contains(m.second))
                kept += m.second;
        }
        out += kept;
    }
    return out;
}

inline QString normalize(QString text, bool document)
{
    static const QRegularExpression eYa(QStringLiteral("\\x{1031}\\x{103B}([\\x{1000}-\\x{1021}])"));
    static const QRegularExpression eRa(QStringLiteral("\\x{1031}\\x{103C}([\\x{1000}-\\x{1021}])"));
    static const QRegularExpression cEm(QStringLiteral("([\\x{1000}-\\x{1021}])\\x{1031}([\\x{103B}-\\x{103E}]+)"));
    text = removeInvisibles(text, document);
    for (;;) {
        for (;;) {
            QString next = text;
            next.replace(eYa, document ? QStringLiteral("\\1\u103B\u1031") : QStringLiteral("\\1\u103C\u1031"));
            next.replace(eRa, QStringLiteral("\\1\u103C\u1031"));
            next.replace(cEm, QStringLiteral("\\1\\2\u1031"));
            next = moveLoosePreBaseE(next, document);
            if (next == text && document)
                next = orderMarks(text);
            if (next == text)
                break;
            text = next;
        }
        // Moved marks can leave a zero-width character before another mark.
        const QString again = removeInvisibles(text, document);
        if (again == text)
            return text;
        text = again;
    }
}

}  // namespace reference
