#include "platform/PropertyList.h"

#include "platform/PropertyListBounds.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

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

plist_t toNode(const QVariant &value);

plist_t toNodeNormalized(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::LongLong:
        // Negative numbers are kept as their two's complement; the binary writer emits them as
        // eight-byte integers, which readers take as signed.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const double seconds = double(referenceDate().msecsTo(value.toDateTime())) / 1000.0;
        // The library keeps whole seconds in 32 bits: dates beyond are held at its limits.
        const double floor = std::floor(seconds);
        const double whole = std::clamp(floor, double(INT32_MIN), double(INT32_MAX));
        const long micro = whole == floor ? std::lround((seconds - floor) * 1e6) : 0;
        return plist_new_date(int32_t(whole), int32_t(micro));
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t child = toNode(item);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value());
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

plist_t toNode(const QVariant &value)
{
    const QVariant plain = normalized(value);
    return plain.isValid() ? toNodeNormalized(plain) : nullptr;
}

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
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    default:
        return {};
    }
}

} // namespace

QVariant normalized(const QVariant &value)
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
        return value;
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

QByteArray encodeBinary(const QVariant &value)
{
    Node root(toNode(value));
    if (!root)
        return {};
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
    QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return out;
}

std::optional<QVariant> decode(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The parser and fromNode nest on the call stack: lists deeper than any real file, or
    // (binary) expanding beyond any real size, are unreadable rather than a crash.
    plist_t raw = nullptr;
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
    Node root(raw);
    return fromNode(raw);
}

} // namespace PropertyList
