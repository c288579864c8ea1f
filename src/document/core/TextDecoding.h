#pragma once
// Turns the bytes of a text file into text: UTF-8 (with or without a
// byte-order mark), UTF-16 and UTF-32 with a byte-order mark, and for any
// other file (UTF-16 without a mark too) the encoding that ICU's charset
// detection proposes.

#include <QByteArray>
#include <QString>

#include <optional>

struct DecodedText {
    QString text;
    QString encoding;         // ICU's name: "UTF-8", "UTF-16LE", "windows-1252", ...
    bool detected = false;    // the encoding was guessed by charset detection
};

class TextDecoding {
public:
    // The text, or nothing with the reason ("it holds binary data, not text").
    static std::optional<DecodedText> decode(const QByteArray& bytes, QString* reason = nullptr);

    // Reads and decodes the file; the error names the file and the reason.
    static std::optional<DecodedText> readFile(const QString& path, QString* error = nullptr);

    // "Read as windows-1252 (the file is not UTF-8)."; empty for UTF-8 and
    // for encodings named by a byte-order mark.
    static QString detectionMessage(const DecodedText& decoded);
};
