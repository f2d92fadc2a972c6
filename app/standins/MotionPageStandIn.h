#pragma once
// Stand-in for the motion page's widgets until they land: their interfaces
// and a label saying so. The window keeps the page hidden. Delete with the
// real ones.

#include <QWidget>

class MotionDocument;

class MotionCanvas : public QWidget {
    Q_OBJECT
public:
    MotionCanvas(MotionDocument &document, QWidget *parent = nullptr);
    void setBackground(int surround) { background = surround; }
    int backgroundNow() const { return background; }

signals:
    void openRequested();

private:
    int background = 0;
};

class TransportBar : public QWidget {
    Q_OBJECT
public:
    TransportBar(MotionDocument &document, QWidget *parent = nullptr);
};

class MotionInspector : public QWidget {
    Q_OBJECT
public:
    MotionInspector(MotionDocument &document, int vocabulary, QWidget *parent = nullptr);

signals:
    void exportRequested();
    void exportLUTRequested();
};
