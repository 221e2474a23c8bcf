#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// The grid of sixteen colour swatches of a collection: four columns of 24 px, 6 px between
// rows, 10 px around, on Palette::grey2A. The current colour is ringed in white (an exact match
// of the hex string); a click on a swatch hands its hex string on. Main thread only.
class GroupColorPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 24;
    static constexpr int swatchSize = 22;
    static constexpr int rowSpacing = 6;
    static constexpr int padding = 10;
    static constexpr int columnSpacing = 8;

    GroupColorPicker(QStringList swatches, QString selectedHex, std::function<void(const QString &)> onSelect,
                     QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The swatch under a point, -1 for none.
    int swatchAt(QPoint point) const;
    QRect swatchRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList swatches_;
    QString selectedHex_;
    std::function<void(const QString &)> onSelect_;
};
