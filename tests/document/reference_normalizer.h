#pragma once
// A deliberately plain implementation of the Myanmar normalisers, written
// straight from their rules with regular expressions and a naive reordering
// pass and the plain repeat-until-unchanged loop. Tests and fuzz targets
// compare the real (windowed, hand-scanned) implementation against it.

#include <QRegularExpression>
#include <QString>

namespace reference {

inline bool isConsonant(QChar c) { return c.unicode() >= 0x1000 && c.unicode() <= 0x1021; }
inline bool isMedial(QChar c) { return c.unicode() >= 0x103B && c.unicode() <= 0x103E; }

inline QString moveLoosePreBaseE(const QString& in, bool full)
{
    const QChar E(0x1031), YA(0x103B), RA(0x103C);
    auto start = [&](qsizetype p) {
        if (p == 0)
            return true;
        const ushort u = in[p - 1].unicode();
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

inline QString normalize(QString text, bool document)
{
    static const QRegularExpression eYa(QStringLiteral("\\x{1031}\\x{103B}([\\x{1000}-\\x{1021}])"));
    static const QRegularExpression eRa(QStringLiteral("\\x{1031}\\x{103C}([\\x{1000}-\\x{1021}])"));
    static const QRegularExpression cEm(QStringLiteral("([\\x{1000}-\\x{1021}])\\x{1031}([\\x{103B}-\\x{103E}]+)"));
    for (ushort u : {0xFEFF, 0x200B, 0x200C, 0x200D})
        text.remove(QChar(u));
    if (document)
        text.remove(QChar(0x25CC));
    for (;;) {
        QString next = text;
        next.replace(eYa, document ? QStringLiteral("\\1\u103B\u1031") : QStringLiteral("\\1\u103C\u1031"));
        next.replace(eRa, QStringLiteral("\\1\u103C\u1031"));
        next.replace(cEm, QStringLiteral("\\1\\2\u1031"));
        next = moveLoosePreBaseE(next, document);
        if (next == text)
            return text;
        text = next;
    }
}

}  // namespace reference
