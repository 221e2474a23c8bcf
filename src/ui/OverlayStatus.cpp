/*
 * Stores each flag before emitting its signal, so a directly connected slot that reads the
 * property back gets the new value. Setting one flag leaves the others as they are.
 */
#include "ui/OverlayStatus.h"

OverlayStatus::OverlayStatus(QObject *parent)
    : QObject(parent)
{
}

void OverlayStatus::setIsBrowserHidden(bool value)
{
    isBrowserHidden_ = value;
    emit isBrowserHiddenChanged();
}

void OverlayStatus::setIsFilterPanelOpen(bool value)
{
    isFilterPanelOpen_ = value;
    emit isFilterPanelOpenChanged();
}

void OverlayStatus::setIsMetadataEditorOpen(bool value)
{
    isMetadataEditorOpen_ = value;
    emit isMetadataEditorOpenChanged();
}

void OverlayStatus::setIsChordKeyPickerOpen(bool value)
{
    isChordKeyPickerOpen_ = value;
    emit isChordKeyPickerOpenChanged();
}
