#pragma once

#include "browser/screen/LightweightNode.h"
#include "library/index/FileRows.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// One collection's search rows in display order: the files of a files-mode search held
// compactly (FileRows), each row made when asked for, or the folder rows of a folder-mode
// search; optionally seen through a list of places that keeps some of them in another order
// (rows left out by the hide marks, a shuffle), so neither needs a row made per result.
// Immutable; copies are cheap and share the rows; any thread.
class SearchResultRows {
public:
    SearchResultRows() = default;
    explicit SearchResultRows(FileRows files);
    // Rows already made (folder rows, rows re-sorted or edited) stand as they are.
    SearchResultRows(QList<LightweightNode> nodes);
    SearchResultRows(std::initializer_list<LightweightNode> nodes);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The row at a place (a file row is made now).
    LightweightNode at(qsizetype i) const;
    // The row at a place, or an empty row outside the list.
    LightweightNode value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : LightweightNode{}; }
    // A row's path, without making the row.
    QString pathAt(qsizetype i) const;
    // A row's detected BPM, without making a file row.
    std::optional<qint64> bpmAt(qsizetype i) const
    {
        const qsizetype base = baseOf(i);
        return nodes_.isEmpty() ? files_.bpmAt(base) : nodes_.at(base).bpm;
    }
    // A row's name, without making a file row.
    QString nameAt(qsizetype i) const;
    // The folder a file row's path lies in, without making the path: a place among
    // folderCount() whose folderPath() is pathAt(i) up to its last "/"; -1 when the path has
    // no folder or the rows were made already (holdsFolders()).
    qsizetype folderAt(qsizetype i) const { return nodes_.isEmpty() ? files_.folderAt(baseOf(i)) : -1; }
    qsizetype folderCount() const { return nodes_.isEmpty() ? files_.folderCount() : 0; }
    const QString &folderPath(qsizetype folder) const { return files_.folderPath(folder); }
    // The table folderPath() reads (FileRows::folderTable); empty when the rows were made already.
    SharedTable<QString>::View folderTable() const
    {
        return nodes_.isEmpty() ? files_.folderTable() : SharedTable<QString>::View{};
    }
    // Folder rows come only from a folder-mode search; file rows never are folders.
    bool isDirectoryAt(qsizetype i) const;
    // The id at(i).id would have, without making the row: files have the id of their path.
    QUuid idAt(qsizetype i) const;
    // Whether any row can be a folder (false: every row is a file).
    bool holdsFolders() const { return !nodes_.isEmpty(); }

    // The rows at these places, in the order given (each place below size()).
    SearchResultRows picked(std::vector<quint32> places) const;
    // The rows whose path is not in the set, in their order.
    SearchResultRows excludingPaths(const QSet<QString> &paths) const;
    // The rows whose path passes, in their order, through places (no row is made); these very
    // rows when every one passes.
    template <typename PathTest>
    SearchResultRows keeping(PathTest passes) const
    {
        std::vector<quint32> kept;
        kept.reserve(size_t(size()));
        for (qsizetype i = 0; i < size(); ++i) {
            if (passes(pathAt(i)))
                kept.push_back(quint32(i));
        }
        return qsizetype(kept.size()) == size() ? *this : picked(std::move(kept));
    }
    // Every row made (for small lists and tests).
    QList<LightweightNode> toList() const;

    // Iterates over made rows, one at a time.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LightweightNode;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = LightweightNode;
        const_iterator() = default;
        const_iterator(const SearchResultRows *rows, qsizetype place)
            : rows_(rows)
            , place_(place)
        {
        }
        LightweightNode operator*() const { return rows_->at(place_); }
        const_iterator &operator++()
        {
            ++place_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++place_;
            return before;
        }
        bool operator==(const const_iterator &other) const { return place_ == other.place_; }

    private:
        const SearchResultRows *rows_ = nullptr;
        qsizetype place_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Equal rows in equal order (makes every row: for tests and small lists).
    friend bool operator==(const SearchResultRows &a, const SearchResultRows &b) { return a.toList() == b.toList(); }

private:
    // The place in files_ or nodes_ of a display place.
    qsizetype baseOf(qsizetype i) const { return order_ ? qsizetype((*order_)[size_t(i)]) : i; }
    qsizetype baseSize() const { return nodes_.isEmpty() ? files_.size() : nodes_.size(); }

    FileRows files_;
    QList<LightweightNode> nodes_;
    // The shown places of the rows above in display order; none: all of them as they are.
    std::shared_ptr<const std::vector<quint32>> order_;
};
