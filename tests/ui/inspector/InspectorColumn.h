// The develop dock's column as the main window stacks it: header, panel top,
// then the panel. Shared by the inspector's test programs, with the lookups
// they use to reach sections, sliders, buttons and mask rows.

#pragma once

#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/inspector/Inspector.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// A picture of the running test's own (function and data tag), so no edits
// file of another test is read.
inline QString testPictureName()
{
    QString tag =
        QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    return QStringLiteral("%1%2.dng").arg(QString::fromLatin1(QTest::currentTestFunction()), tag);
}

struct Column {
    QWidget window;
    Inspector *inspector = nullptr;

    explicit Column(Document &doc, Inspector::Progress progress = {})
    {
        inspector = new Inspector(doc, nullptr, std::move(progress));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(inspector->header);
        layout->addWidget(inspector->collectionsWidget);
        layout->addWidget(inspector, 1);
        window.resize(380, 900);
    }

    Section *section(const QString &key) const { return inspector->sectionNamed(key); }
    ParamSlider *slider(const QString &key, const QString &name) const
    {
        for (ParamSlider *s : section(key)->findChildren<ParamSlider *>())
            if (s->name() == name)
                return s;
        return nullptr;
    }
    // A widget of a section by its text: a button, a link or a check box.
    template <typename T> T *named(const QString &key, const QString &text) const
    {
        for (T *w : section(key)->findChildren<T *>())
            if (w->text() == text)
                return w;
        return nullptr;
    }
    LinkButton *link(const QString &key, const QString &text) const { return named<LinkButton>(key, text); }
    QPushButton *button(const QString &key, const QString &text) const
    {
        return named<QPushButton>(key, text);
    }

    // Tabs and the sections they show.
    QTabBar *tabs() const { return inspector->collectionsWidget->findChild<QTabBar *>(); }
    QStringList tabNames() const
    {
        QStringList names;
        for (int i = 0; i < tabs()->count(); ++i)
            names << tabs()->tabText(i);
        return names;
    }
    QStringList shownSections() const
    {
        QStringList keys;
        for (Section *s : inspector->sections())
            if (!s->isHidden())
                keys << s->key();
        return keys;
    }
    QStringList layoutKeys() const
    {
        QStringList keys;
        for (Section *s : inspector->sections())
            keys << s->key();
        return keys;
    }

    // The mask layer list at the top and its rows.
    QWidget *layers() const { return inspector->collectionsWidget->findChild<QWidget *>("maskLayers"); }
    QWidget *layerRow(const QString &id) const
    {
        for (QWidget *w : layers()->findChildren<QWidget *>("maskLayerRow"))
            if (w->property("maskId").toString() == id && !w->isHidden())
                return w;
        return nullptr;
    }
    QWidget *dodgeBurnList() const { return inspector->findChild<QWidget *>("dodgeBurnList"); }
    // The row of a mask in the Dodge & Burn list or the selected-mask box.
    QWidget *maskRow(const QString &id) const
    {
        for (QWidget *w : inspector->findChildren<QWidget *>("itemRow"))
            if (w->property("maskId").toString() == id && !w->isHidden())
                return w;
        return nullptr;
    }
};
