#pragma once

#include "browser/screen/LightweightNode.h"
#include "settings/KeySpelling.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class BrowserTree;
class MetadataOverrideStore;
class TagStore;

// The titles and current values of a row menu's BPM, key and tags entries ("Edit BPM  ·  120",
// "Add Key", "Edit Tags  ·  Drums, Loops +3"), for one row or summarised over a selection. A value;
// built on the main thread from the shared stores, window-free.
struct MetadataMenuInfo {
    // A selection larger than this is not summarised: the entries describe the clicked row.
    static constexpr qsizetype maxSummarisedSelection = 200;

    QString bpmTitle;
    std::optional<QString> bpmValue;
    QString keyTitle;
    std::optional<QString> keyValue;
    QString tagsTitle;
    std::optional<QString> tagsValue;

    friend bool operator==(const MetadataMenuInfo &, const MetadataMenuInfo &) = default;

    struct Sources {
        const MetadataOverrideStore &overrides;
        const TagStore &tags;
        KeySpelling spelling = KeySpelling::Auto;
    };

    // The entries of one row.
    static MetadataMenuInfo build(const LightweightNode &node, const Sources &sources);
    // The entries of the nodes together: a value is shown only when every node has the same.
    static MetadataMenuInfo summarise(const QList<LightweightNode> &nodes, const Sources &sources);
    // The entries for a row of the tree: the whole selection when the row belongs to it (and it
    // is not too large), else the row alone.
    static MetadataMenuInfo forRow(const BrowserTree &tree, const LightweightNode &node, const Sources &sources);

    // "Add <word>" without a value when every value is absent; else "Edit <word>", with the
    // value when all are present and equal.
    static std::pair<QString, std::optional<QString>> bpmMenuSummary(const QList<std::optional<qint64>> &values,
                                                                     const QString &word);
    // The same for key strings (equal as text), the shared value shown as key display text.
    static std::pair<QString, std::optional<QString>>
    keyMenuSummary(const QList<std::optional<QString>> &values, const QString &word, KeySpelling spelling);
    // A stored key string as the menu shows it ("C#m" as "C♯ Minor"); text that does not parse
    // is shown as stored.
    static QString keyDisplayText(const QString &stored, KeySpelling spelling);
    // Nothing for no names; one or two joined with ", "; more as the first two and " +<rest>".
    static std::optional<QString> tagNamesSummary(const QStringList &names);
    // The entry's text: the title, then "  ·  " and the value when there is one.
    static QString label(const QString &title, const std::optional<QString> &value);
};
