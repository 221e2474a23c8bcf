#include "ContentViewStandIns.h"

#include "AppFont.h"
#include "Layout.h"
#include "Palette.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ContentViewStandIns {
namespace {

QWidget *filled(const QColor &color)
{
    auto *widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

class CardStandIn : public QWidget {
public:
    explicit CardStandIn(const QString &title)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        auto *label = new QLabel(title, this);
        label->setFont(AppFont::medium16());
        label->setAlignment(Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Palette::white);
        label->setPalette(palette);
        column->addWidget(label);
        setFixedSize(280, 80);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(10, 10, -10, -10), Layout::popUpCornerRadius,
                             Layout::popUpCornerRadius);
        painter.fillPath(shape, Palette::grey22);
    }
};

} // namespace

QWidget *browser(UserSettings &)
{
    return filled(Palette::grey1A);
}

QWidget *settingsScreen(UserSettings &)
{
    return filled(Palette::grey1A);
}

QWidget *syncIssueCard(UserSettings &)
{
    return new CardStandIn(QStringLiteral("Sync issue"));
}

QWidget *workspaceLoadingOverlay(UserSettings &)
{
    return filled(Palette::grey1A);
}

} // namespace ContentViewStandIns
