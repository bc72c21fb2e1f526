// RotatedLabel: a one-line text turned 90 degrees, reading from bottom to top, in bold Arial.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// Draws its text centred along its height, in its own colour (independent of the palette and of the
// enabled state); a text longer than the height is clipped at both ends.
class RotatedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit RotatedLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // Black until set.
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_textColor = Qt::black;
};
