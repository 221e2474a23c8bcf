/*
 * Turns trees of QVariant values into binary property lists and reads binary or XML lists back
 * into such trees. Encoding numbers the values as objects and then writes them out, bringing other
 * types to a few plain ones through normalized. Decoding checks bounds, lets libplist parse, and
 * copies the nodes into QVariants before the parsed tree is freed. The writer's tables point into
 * the caller's tree, which must stay alive and unchanged until the last list is written. Lists
 * that differ in one string share one layout, and only their tails are written again.
 */
#include "platform/PropertyList.h"

#include "platform/PropertyListBounds.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace PropertyList {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

struct NodeDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Looks at the outer type only: a list counts as plain even when its items are not. add relies on
// this and converts such items one by one as it reaches them; normalizedThroughout is the deep
// check.
bool isNormalized(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return true;
    default:
        return false;
    }
}

// The binary writer. The value tree is laid out first as a flat table of objects (each
// container followed by what it holds, equal strings stored once), then written in one pass:
// markers, the offset table and the trailer of the "bplist00" format. Both passes are linear.
class BinaryWriter {
public:
    // False when a value has no property-list form or nests beyond what a reader accepts.
    bool add(const QVariant &root)
    {
        reserveFor(root, 0);
        objects_.reserve(objectCount_);
        refs_.reserve(objectCount_);
        strings_.reserve(qsizetype(objectCount_));
        return add(root, 0).has_value();
    }
    QByteArray finish();
    // After finish: the same list with the object that stood for `value` holding `replacement`
    // (a value without references); only what follows that object is written again.
    QByteArray finishWith(const QVariant *value, const QVariant &replacement);

private:
    // One entry of the object table; its position is the number by which containers refer to it.
    // Either value or key is set, and neither is owned. For a container, firstRef and refCount
    // mark its run in refs_, with two references per dictionary entry.
    struct Object {
        const QVariant *value = nullptr; // null for a dictionary key
        const QString *key = nullptr;
        qsizetype firstRef = 0;
        qsizetype refCount = 0;
    };

    // A first look at the tree, so that the tables and the output grow once.
    void reserveFor(const QVariant &value, int depth);
    std::optional<quint64> add(const QVariant &value, int depth);
    quint64 addString(const QString &text, const QVariant *value);
    void writeObject(const Object &object);
    void writeMarker(quint8 type, quint64 count);
    void writeInteger(qint64 value);
    void writeBigEndian(quint64 value, int size);
    void writeRef(quint64 ref) { writeBigEndian(ref, refSize_); }
    void writeString(const QString &text);
    // Writes the objects from index on, then the offset table and the trailer.
    QByteArray writeFrom(size_t index);

    std::vector<Object> objects_;
    std::vector<quint64> refs_;
    QHash<QString, quint64> strings_;
    // A deque, because adding at its end leaves earlier elements in place, and objects_ points at
    // them.
    std::deque<QVariant> widened_; // values normalised on the way, alive until written
    std::string out_;
    std::vector<quint64> offsets_;
    int refSize_ = 1;
    size_t objectCount_ = 0;
    qsizetype byteEstimate_ = 0;
};

// Too low an estimate costs only a reallocation, as with text outside ASCII, which takes two bytes
// per unit. Branches nested too deep are left uncounted here; add is what refuses them.
void BinaryWriter::reserveFor(const QVariant &value, int depth)
{
    if (depth > PropertyListBounds::maxDepth)
        return;
    ++objectCount_;
    switch (value.typeId()) {
    case QMetaType::QString:
        byteEstimate_ += static_cast<const QString *>(value.constData())->size() + 16;
        break;
    case QMetaType::QByteArray:
        byteEstimate_ += static_cast<const QByteArray *>(value.constData())->size() + 16;
        break;
    case QMetaType::QVariantList:
        byteEstimate_ += 16;
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData()))
            reserveFor(item, depth + 1);
        break;
    case QMetaType::QVariantMap: {
        byteEstimate_ += 16;
        const auto &map = *static_cast<const QVariantMap *>(value.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            ++objectCount_;
            byteEstimate_ += it.key().size() + 16;
            reserveFor(it.value(), depth + 1);
        }
        break;
    }
    default:
        byteEstimate_ += 16;
        break;
    }
}

// The narrowest width that holds the value: 255 takes 1 byte, 256 takes 2, 65536 takes 4, and
// anything above 4294967295 takes 8.
int bytesFor(quint64 value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
}

// Appends the value and what it holds to the tables and returns its object number. A container
// takes its number before its children, so the root is 0. Nothing is rolled back on failure: one
// unsuitable or too deep value gives nullopt all the way up, and the half-filled writer is to be
// dropped.
std::optional<quint64> BinaryWriter::add(const QVariant &given, int depth)
{
    if (depth > PropertyListBounds::maxDepth)
        return std::nullopt;
    const QVariant *value = &given;
    if (!isNormalized(given)) {
        QVariant plain = normalized(given);
        if (!plain.isValid())
            return std::nullopt;
        widened_.push_back(std::move(plain));
        value = &widened_.back();
    }
    if (value->typeId() == QMetaType::QString) {
        // Values are many and mostly different (paths): only keys, which repeat from one
        // dictionary to the next, are stored once.
        objects_.push_back(Object{value});
        return objects_.size() - 1;
    }
    // Kept as a number, not a pointer, because adding children may move objects_ to new storage.
    const quint64 index = objects_.size();
    objects_.push_back(Object{value});
    std::vector<quint64> children;
    if (value->typeId() == QMetaType::QVariantList) {
        const auto &list = *static_cast<const QVariantList *>(value->constData());
        children.reserve(size_t(list.size()));
        for (const QVariant &item : list) {
            const std::optional<quint64> child = add(item, depth + 1);
            if (!child)
                return std::nullopt;
            children.push_back(*child);
        }
    } else if (value->typeId() == QMetaType::QVariantMap) {
        const auto &map = *static_cast<const QVariantMap *>(value->constData());
        children.reserve(size_t(map.size()) * 2);
        // The format wants the keys of a dictionary first and then the values in the same order,
        // hence two walks. In an empty writer, a map of a to 1 and b to 2 becomes object 0, its
        // keys 1 and 2, its values 3 and 4, and its run is 1, 2, 3, 4.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            children.push_back(addString(it.key(), nullptr));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const std::optional<quint64> child = add(it.value(), depth + 1);
            if (!child)
                return std::nullopt;
            children.push_back(*child);
        }
    } else {
        return index;
    }
    // The run starts only now, after the children: nested containers append their own runs while
    // they are added and would otherwise split this one.
    objects_[index].firstRef = qsizetype(refs_.size());
    objects_[index].refCount = qsizetype(children.size());
    refs_.insert(refs_.end(), children.begin(), children.end());
    return index;
}

// Gives a key its object number, reusing the one it got earlier. The entry points at the caller's
// text, not at a copy, so the map holding the key must outlive the writing.
quint64 BinaryWriter::addString(const QString &text, const QVariant *value)
{
    // One look-up: the slot holds the index plus one, zero while new.
    quint64 &slot = strings_[text];
    if (slot)
        return slot - 1;
    const quint64 index = objects_.size();
    slot = index + 1;
    Object object;
    object.value = value;
    object.key = value ? nullptr : &text;
    objects_.push_back(object);
    return index;
}

void BinaryWriter::writeBigEndian(quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out_.push_back(char((value >> shift) & 0xFF));
}

// Integers of one, two and four bytes are read as unsigned, of eight bytes as signed.
void BinaryWriter::writeInteger(qint64 value)
{
    // A negative number therefore needs all eight bytes: -1 becomes 0x13 and eight bytes of 0xFF,
    // while 200 becomes 0x10 0xC8.
    const int size = value < 0 ? 8 : bytesFor(quint64(value));
    out_.push_back(char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    writeBigEndian(quint64(value), size);
}

// The low four bits hold a count up to 14; 15 there says that the count follows as an integer. A
// list of 3 gives 0xA3, one of 20 gives 0xAF 0x10 0x14.
void BinaryWriter::writeMarker(quint8 type, quint64 count)
{
    if (count < 15) {
        out_.push_back(char(type | count));
        return;
    }
    out_.push_back(char(type | 0x0F));
    writeInteger(qint64(count));
}

void BinaryWriter::writeString(const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        writeMarker(0x50, quint64(text.size()));
        const size_t at = out_.size();
        out_.resize(at + size_t(text.size()));
        char *to = out_.data() + at;
        for (const QChar c : text)
            *to++ = char(c.unicode());
        return;
    }
    // The count is in UTF-16 units, not bytes: a single é gives 0x61 0x00 0xE9, and a character
    // stored as a surrogate pair counts as two.
    writeMarker(0x60, quint64(text.size()));
    for (const QChar c : text)
        writeBigEndian(c.unicode(), 2);
}

void BinaryWriter::writeObject(const Object &object)
{
    if (object.key) {
        writeString(*object.key);
        return;
    }
    const QVariant &value = *object.value;
    switch (value.typeId()) {
    case QMetaType::Bool:
        out_.push_back(char(value.toBool() ? 0x09 : 0x08));
        return;
    case QMetaType::LongLong:
        writeInteger(value.toLongLong());
        return;
    case QMetaType::Double: {
        out_.push_back(char(0x23));
        writeBigEndian(std::bit_cast<quint64>(value.toDouble()), 8);
        return;
    }
    case QMetaType::QString:
        writeString(*static_cast<const QString *>(value.constData()));
        return;
    case QMetaType::QByteArray: {
        const auto &bytes = *static_cast<const QByteArray *>(value.constData());
        writeMarker(0x40, quint64(bytes.size()));
        out_.append(bytes.constData(), size_t(bytes.size()));
        return;
    }
    case QMetaType::QDateTime: {
        // Readers take whole seconds as 32 bits: dates beyond are held at those limits.
        const double seconds = double(referenceDate().msecsTo(value.toDateTime())) / 1000.0;
        out_.push_back(char(0x33));
        writeBigEndian(std::bit_cast<quint64>(std::clamp(seconds, double(INT32_MIN), double(INT32_MAX))), 8);
        return;
    }
    case QMetaType::QVariantList:
        writeMarker(0xA0, quint64(object.refCount));
        break;
    case QMetaType::QVariantMap:
        // The run holds a key and a value per entry, while the marker counts entries.
        writeMarker(0xD0, quint64(object.refCount / 2));
        break;
    default:
        return;
    }
    for (qsizetype i = 0; i < object.refCount; ++i)
        writeRef(refs_[size_t(object.firstRef + i)]);
}

QByteArray BinaryWriter::finish()
{
    // Sized for the highest object number, not the count: 256 objects still fit one byte, 257 need
    // two.
    refSize_ = bytesFor(objects_.empty() ? 0 : objects_.size() - 1);
    out_.reserve(size_t(byteEstimate_) + 64);
    out_.append("bplist00");
    offsets_.reserve(objects_.size());
    return writeFrom(0);
}

// Needs a finish before it, which fills out_ and offsets_. The object is found by address, so
// value must be the very QVariant that was added, not an equal one. The result is empty when it is
// not found, when it has references, or when the replacement is not of a plain type.
QByteArray BinaryWriter::finishWith(const QVariant *value, const QVariant &replacement)
{
    const auto object = std::find_if(objects_.begin(), objects_.end(), [&](const Object &o) { return o.value == value; });
    if (object == objects_.end() || object->refCount != 0 || !isNormalized(replacement))
        return {};
    object->value = &replacement;
    const size_t index = size_t(object - objects_.begin());
    // What lies before the object stays valid, since neither the object numbers nor the reference
    // width depend on its content. Later offsets may shift, so everything from here on is cut off
    // and written anew.
    out_.resize(size_t(offsets_[index]));
    offsets_.resize(index);
    QByteArray bytes = writeFrom(index);
    // Put back so that the next call finds the object by the same address and no pointer to the
    // replacement remains.
    object->value = value;
    return bytes;
}

QByteArray BinaryWriter::writeFrom(size_t index)
{
    for (size_t i = index; i < objects_.size(); ++i) {
        offsets_.push_back(quint64(out_.size()));
        writeObject(objects_[i]);
    }
    const quint64 tableOffset = quint64(out_.size());
    // Offsets rise with the object number, so the last one is the largest and sets the width for
    // the whole table.
    const int offsetSize = bytesFor(offsets_.empty() ? 0 : offsets_.back());
    for (quint64 offset : offsets_)
        writeBigEndian(offset, offsetSize);
    // The trailer is 32 bytes: six zeros, the two widths, then the object count, the root's number
    // and the table's offset in eight bytes each.
    out_.append(6, '\0');
    out_.push_back(char(offsetSize));
    out_.push_back(char(refSize_));
    writeBigEndian(objects_.size(), 8);
    writeBigEndian(0, 8); // the root is the first object
    writeBigEndian(tableOffset, 8);
    return QByteArray(out_.data(), qsizetype(out_.size()));
}

// Copies a node and everything under it, so that the result does not depend on the libplist tree.
// It recurses once per level of nesting. A node type without a case gives an invalid value.
QVariant fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        QString s = QString::fromUtf8(text);
        std::free(text);
        return QVariant(s);
    }
    case PLIST_KEY: {
        char *text = nullptr;
        plist_get_key_val(node, &text);
        QString s = QString::fromUtf8(text);
        std::free(text);
        return QVariant(s);
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The date comes as seconds since 2001 and microseconds, while QDateTime keeps
        // milliseconds: 1500 microseconds round to 2.
        const qint64 msecs = qint64(sec) * 1000 + std::llround(usec / 1000.0);
        return QVariant(referenceDate().addMSecs(msecs));
    }
    case PLIST_ARRAY: {
        // Reading items by index walks the list from its start each time once a parsed array
        // has no index of its own; the iterator keeps its place.
        QVariantList list;
        list.reserve(plist_array_get_size(node));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (;;) {
            plist_t child = nullptr;
            plist_array_next_item(node, iter, &child);
            if (!child)
                break;
            list.append(fromNode(child));
        }
        std::free(iter);
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &key, &child);
            if (!child) {
                std::free(key);
                break;
            }
            map.insert(QString::fromUtf8(key), fromNode(child));
            std::free(key);
        }
        std::free(iter);
        return map;
    }
    case PLIST_UID: {
        // A UID becomes a plain integer and cannot be told from one afterwards.
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    default:
        return {};
    }
}

} // namespace

namespace {

bool normalizedThroughout(const QVariant &value)
{
    if (!isNormalized(value))
        return false;
    if (value.typeId() == QMetaType::QVariantList) {
        const auto &list = *static_cast<const QVariantList *>(value.constData());
        return std::all_of(list.cbegin(), list.cend(), normalizedThroughout);
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const auto &map = *static_cast<const QVariantMap *>(value.constData());
        return std::all_of(map.cbegin(), map.cend(), normalizedThroughout);
    }
    return true;
}

} // namespace

// Gives the value with plain types at every depth. One item without a plain form makes the whole
// result invalid rather than being left out. Small integers widen to qint64, floats to double, and
// a QStringList becomes a list of strings.
QVariant normalized(const QVariant &value)
{
    // Most values are plain already and are returned shared, not copied.
    if (normalizedThroughout(value))
        return value;
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        const auto &given = *static_cast<const QVariantList *>(value.constData());
        QVariantList list;
        list.reserve(given.size());
        for (const QVariant &item : given) {
            QVariant plain = normalized(item);
            if (!plain.isValid())
                return {};
            list.append(std::move(plain));
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const auto &given = *static_cast<const QVariantMap *>(value.constData());
        for (auto it = given.cbegin(); it != given.cend(); ++it) {
            QVariant plain = normalized(it.value());
            if (!plain.isValid())
                return {};
            map.insert(it.key(), std::move(plain));
        }
        return map;
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QVariant(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return QVariant(qint64(value.toULongLong()));
    case QMetaType::ULongLong:
        return QVariant(static_cast<qint64>(value.toULongLong()));
    case QMetaType::Float:
        return QVariant(double(value.toFloat()));
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return list;
    }
    default:
        return {};
    }
}

// Types are compared first because QVariant's own == converts between number types, so that
// integer 1 would equal real 1.0. Lists and maps are walked here rather than left to ==, so that
// the rule holds at every depth.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const auto &x = *static_cast<const QVariantList *>(a.constData());
        const auto &y = *static_cast<const QVariantList *>(b.constData());
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const auto &x = *static_cast<const QVariantMap *>(a.constData());
        const auto &y = *static_cast<const QVariantMap *>(b.constData());
        if (x.size() != y.size())
            return false;
        // Both maps are sorted by key and equally long, so walking them in step pairs the entries.
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !same(i.value(), j.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QDateTime:
        // Only the instant is stored.
        return a.toDateTime() == b.toDateTime();
    default:
        return a == b;
    }
}

// An empty array means the tree could not be stored; a written list has at least its header and
// trailer.
QByteArray encodeBinary(const QVariant &value)
{
    BinaryWriter writer;
    if (!writer.add(value))
        return {};
    return writer.finish();
}

// Gives one list per text, in order, each being top with key set to that text. The first is
// written in full; for the others finishWith starts again at the changed string. If top holds
// something that cannot be stored, the result has no lists at all.
QList<QByteArray> encodeBinaryEach(const QVariantMap &top, const QString &key, const QStringList &texts)
{
    if (texts.isEmpty())
        return {};
    QVariantMap first = top;
    first.insert(key, texts.first());
    const QVariant root(std::move(first));
    const auto &map = *static_cast<const QVariantMap *>(root.constData());
    // The address of the QVariant inside root that the writer will lay out. Reading the map
    // through const access keeps it from detaching, which would leave this pointing at another
    // copy.
    const QVariant *slot = &*map.constFind(key);
    BinaryWriter writer;
    if (!writer.add(root))
        return {};
    QList<QByteArray> lists{writer.finish()};
    for (qsizetype i = 1; i < texts.size(); ++i) {
        const QVariant text(texts[i]);
        lists.append(writer.finishWith(slot, text));
    }
    return lists;
}

// nullopt stands for empty, too large, out of bounds, unrecognised and unparsable data alike.
// Binary is known by its first bytes, XML by an opening plist tag anywhere in the data.
std::optional<QVariant> decode(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The parser and fromNode nest on the call stack: lists deeper than any real file, or
    // (binary) expanding beyond any real size, are unreadable rather than a crash.
    plist_t raw = nullptr;
    // The parser takes the length as 32 bits, so the casts below would cut a longer one short.
    if (data.size() > qsizetype(UINT32_MAX))
        return std::nullopt;
    if (data.startsWith("bplist00")) {
        if (PropertyListBounds::binaryWithinBounds(data))
            plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    } else if (data.contains("<plist")) {
        if (PropertyListBounds::xmlWithinBounds(data))
            plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    }
    if (!raw)
        return std::nullopt;
    // Owns the whole tree from here and frees it once fromNode has made the result.
    Node root(raw);
    return fromNode(raw);
}

} // namespace PropertyList
