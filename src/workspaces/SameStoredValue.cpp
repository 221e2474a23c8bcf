/*
 * Compares two QVariants by type first, then walks lists and maps itself, each nested pair coming
 * back through sameStoredValue so that the shared-storage shortcut is tried again, and leaves
 * types it has no case for to PropertyList::same.
 */
#include "workspaces/SameStoredValue.h"

#include "platform/PropertyList.h"

namespace {

// Refers to the value inside the variant without copying it. The cast is unchecked, so T must be
// the type that typeId() reports.
template <typename T>
const T &held(const QVariant &value)
{
    return *static_cast<const T *>(value.constData());
}

} // namespace

bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList &x = held<QVariantList>(a);
        const QVariantList &y = held<QVariantList>(b);
        if (x.isSharedWith(y))
            return true;
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameStoredValue(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap &x = held<QVariantMap>(a);
        const QVariantMap &y = held<QVariantMap>(b);
        if (x.isSharedWith(y))
            return true;
        if (x.size() != y.size())
            return false;
        // Both maps iterate in key order, so equal maps meet key for key; the size check keeps j
        // in range, as the loop tests only i.
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !sameStoredValue(i.value(), j.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QByteArray:
        return held<QByteArray>(a).isSharedWith(held<QByteArray>(b)) || held<QByteArray>(a) == held<QByteArray>(b);
    default:
        return PropertyList::same(a, b);
    }
}
