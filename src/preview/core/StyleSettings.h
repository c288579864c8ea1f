#pragma once
// The subtitle style the preview, the export pictures and the burn share,
// the imported font behind the "Custom Font" choice, and whether the
// subtitle box is selected on the picture.

#include "document/core/SubtitleStyle.h"

#include <QObject>
#include <QString>

#include <optional>

class StyleSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const SubtitleStyle& style() const { return m_style; }
    void setStyle(const SubtitleStyle& style)
    {
        if (style == m_style)
            return;
        m_style = style;
        emit styleChanged();
    }
    // Changes some fields in one step (one signal).
    template <typename Change>
    void update(Change&& change)
    {
        SubtitleStyle next = m_style;
        change(next);
        setStyle(next);
    }

    // The font file imported as "Custom Font" and the family name it holds.
    const std::optional<QString>& customFontPath() const { return m_customFontPath; }
    const std::optional<QString>& customFontName() const { return m_customFontName; }
    void setCustomFont(const std::optional<QString>& path, const std::optional<QString>& name)
    {
        if (path == m_customFontPath && name == m_customFontName)
            return;
        m_customFontPath = path;
        m_customFontName = name;
        emit customFontChanged();
    }

    bool isSubtitleSelected() const { return m_subtitleSelected; }
    void setSubtitleSelected(bool selected)
    {
        if (selected == m_subtitleSelected)
            return;
        m_subtitleSelected = selected;
        emit subtitleSelectionChanged(selected);
    }

signals:
    void styleChanged();
    void customFontChanged();
    void subtitleSelectionChanged(bool selected);

private:
    SubtitleStyle m_style;
    std::optional<QString> m_customFontPath;
    std::optional<QString> m_customFontName;
    bool m_subtitleSelected = false;
};
