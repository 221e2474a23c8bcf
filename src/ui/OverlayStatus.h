#pragma once

#include <QObject>

// Which overlay of the window owns the keyboard. One per window; all flags start false.
class OverlayStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBrowserHidden READ isBrowserHidden WRITE setIsBrowserHidden NOTIFY isBrowserHiddenChanged)
    Q_PROPERTY(bool isFilterPanelOpen READ isFilterPanelOpen WRITE setIsFilterPanelOpen NOTIFY isFilterPanelOpenChanged)
    Q_PROPERTY(bool isMetadataEditorOpen READ isMetadataEditorOpen WRITE setIsMetadataEditorOpen NOTIFY
                   isMetadataEditorOpenChanged)
    Q_PROPERTY(bool isChordKeyPickerOpen READ isChordKeyPickerOpen WRITE setIsChordKeyPickerOpen NOTIFY
                   isChordKeyPickerOpenChanged)
public:
    explicit OverlayStatus(QObject *parent = nullptr);

    // The browser is covered by another screen (the settings screen).
    bool isBrowserHidden() const { return isBrowserHidden_; }
    void setIsBrowserHidden(bool value);
    bool isFilterPanelOpen() const { return isFilterPanelOpen_; }
    void setIsFilterPanelOpen(bool value);
    bool isMetadataEditorOpen() const { return isMetadataEditorOpen_; }
    void setIsMetadataEditorOpen(bool value);
    bool isChordKeyPickerOpen() const { return isChordKeyPickerOpen_; }
    void setIsChordKeyPickerOpen(bool value);

signals:
    // Each is emitted on every assignment, equal values included.
    void isBrowserHiddenChanged();
    void isFilterPanelOpenChanged();
    void isMetadataEditorOpenChanged();
    void isChordKeyPickerOpenChanged();

private:
    bool isBrowserHidden_ = false;
    bool isFilterPanelOpen_ = false;
    bool isMetadataEditorOpen_ = false;
    bool isChordKeyPickerOpen_ = false;
};
