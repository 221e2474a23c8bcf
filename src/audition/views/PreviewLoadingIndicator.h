#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

// What a preview picture shows in its place while there is none: a small spinning arc in the
// middle of its space while the picture is made, or a short still line when it will not come
// (the file cannot be played, or its read does not answer: FileReads). Main thread.
class PreviewLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    static inline const QString cannotBePlayedText = QStringLiteral("Cannot be played");
    static inline const QString notAnsweringText = QStringLiteral("Not answering");

    explicit PreviewLoadingIndicator(QWidget *parent = nullptr);

    // The spinner (an empty message) or a still line in its place.
    void setMessage(const QString &message);
    const QString &message() const { return message_; }
    bool isSpinning() const { return spin_.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer spin_;
    int angle_ = 0;
    QString message_;
};
