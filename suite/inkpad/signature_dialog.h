// The signature dialog of the signature-pad module and the pad widget on which the provider signs.
#pragma once

#include "signature_text.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

namespace inkpad {

// A pad that records strokes drawn with the mouse, a pen or a finger (Qt turns pen and touch input the
// widget does not take itself into mouse events). Strokes are kept in pad coordinates (kPadWidth x
// kPadHeight) whatever the widget's size. A read-only pad only shows its strokes.
class SignaturePad : public QWidget
{
    Q_OBJECT
public:
    explicit SignaturePad(QWidget* parent = nullptr);

    const QList<Stroke>& strokes() const { return m_strokes; }
    void setStrokes(const QList<Stroke>& strokes);
    void clear();
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isEmpty() const { return m_strokes.isEmpty(); }

    QSize sizeHint() const override { return {500, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint toPad(const QPointF& widgetPoint) const;
    QPointF toWidget(const QPoint& padPoint) const;

    QList<Stroke> m_strokes;
    bool m_drawing = false;
    bool m_readOnly = false;
};

// "Provider Signature": signing a note (OK stores) or viewing the signature of a signed one.
class SignatureDialog : public QDialog
{
    Q_OBJECT
public:
    // `existing` is the text of the note's signature note when it is signed (nothing when it is not).
    SignatureDialog(QWidget* owner, uint32_t patient, int32_t day, const QString& patientName,
                    const std::optional<QByteArray>& existing);

private:
    void onOk();

    uint32_t m_patient;
    int32_t m_day;
    SignaturePad* m_pad;
};

// The text of the signature note of the patient's day, read in a session of its own; nothing when there is
// none or it cannot be read.
std::optional<QByteArray> readSignatureNote(uint32_t patient, int32_t day);
// Adds the signature note in a session of its own. 0 stored; else the engine's error number (2 when the day
// is already signed, 12 when no session can be had).
int addSignatureNote(uint32_t patient, int32_t day, const QByteArray& text);

} // namespace inkpad
