/*
 * Puts a label in the canvas and leaves the transport bar and the inspector as empty widgets; the
 * document passed to them is not kept.
 */
#include "app/standins/MotionPageStandIn.h"

#include "app/standins/NotYet.h"

#include <QVBoxLayout>

MotionCanvas::MotionCanvas(MotionDocument &, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(standins::notYetLabel(QStringLiteral("The motion page"), this));
}

TransportBar::TransportBar(MotionDocument &, QWidget *parent) : QWidget(parent) {}

MotionInspector::MotionInspector(MotionDocument &, int, QWidget *parent) : QWidget(parent) {}
