// Build step 16: Graduated Exposure, the picture's gradients and ovals as a
// list of rows. Rows are rebuilt only when the ids or the selection change;
// otherwise each row refreshes its own values, so a slider being dragged is
// never replaced under the pointer.
#include "ui/inspector/GradientRows.h"
#include "ui/inspector/Inspector.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

QString gradientExposureText(double ev)
{
    QString number = QString::number(ev, 'f', 2);
    if (number == QLatin1String("-0.00"))
        number = QStringLiteral("0.00");
    return QStringLiteral("%1%2 EV").arg(ev >= 0 ? QStringLiteral("+") : QString(), number);
}

void Inspector::buildGradients()
{
    Section *section = addSection(QStringLiteral("Graduated Exposure"),
                                  QStringLiteral("Exposure compensation that fades across the frame, given "
                                                 "to the film when the picture is taken."),
                                  true);
    QVBoxLayout *layout = section->contentLayout();
    QLabel *note = noteLabel(QStringLiteral(
        "Add a gradient or an oval, then drag its handles on the image: the full compensation is at the "
        "solid "
        "line, none past the dashed one. A gradient's middle handle moves it, as an oval's center does. They "
        "stack, each adding its own exposure where it covers."));
    layout->addWidget(note);
    layout->addWidget(maskViewRow(false));
    auto *rowsBox = new QWidget;
    rowsBox->setObjectName(QStringLiteral("gradientRows"));
    auto *rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    layout->addWidget(rowsBox);
    auto *buttons = new QWidget;
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 4, 0, 0);
    buttonsLayout->setSpacing(6);
    QPushButton *addLinear = smallButton(QStringLiteral("Add gradient"));
    connect(addLinear, &QPushButton::clicked, this, [this] { document.addGradient(false); });
    QPushButton *addOval = smallButton(QStringLiteral("Add oval"));
    connect(addOval, &QPushButton::clicked, this, [this] { document.addGradient(true); });
    buttonsLayout->addWidget(addLinear);
    buttonsLayout->addWidget(addOval);
    buttonsLayout->addStretch(1);
    layout->addWidget(buttons);

    // A change to the gradient of this id in the picture's own recipe.
    const auto editGradient = [this](const std::string &id, std::function<void(ExposureGradient &)> change) {
        Recipe r = document.currentLook().recipe;
        for (ExposureGradient &g : r.exposureGradients)
            if (g.id == id)
                change(g);
        document.setRecipe(r);
    };

    struct ListState {
        QString signature;
        std::vector<std::function<void()>> rowRefreshers;
    };
    auto state = std::make_shared<ListState>();
    refreshers.push_back([this, note, buttons, rowsLayout, state, editGradient] {
        const Recipe &recipe = document.currentLook().recipe;
        const auto &gradients = recipe.exposureGradients;
        note->setVisible(gradients.empty());
        buttons->setVisible(gradients.size() < 8);
        const std::string &selected = document.selectedMaskId();
        QString signature = QString::fromStdString(selected);
        for (const ExposureGradient &g : gradients)
            signature += QLatin1Char('|') + QString::fromStdString(g.id);
        if (signature != state->signature) {
            state->signature = signature;
            state->rowRefreshers.clear();
            // Deleted later: the row whose click or cross caused this
            // rebuild is still handling that event.
            takeRowsOut(rowsLayout);
            for (const ExposureGradient &g : gradients) {
                const std::string id = g.id;
                const bool isSelected = id == selected;
                auto *row = new ItemRow(isSelected, [this, id] { document.selectMask(id); });
                auto *header = new QHBoxLayout;
                header->setSpacing(5);
                auto *on = new QCheckBox;
                connect(on, &QCheckBox::toggled, this, [editGradient, id](bool checked) {
                    editGradient(id, [checked](ExposureGradient &x) { x.enabled = checked; });
                });
                header->addWidget(on);
                auto *name = new QLabel(QString::fromStdString(g.name));
                name->setTextFormat(Qt::PlainText);
                QFont f = theme::bodyFont();
                f.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
                name->setFont(f);
                header->addWidget(name);
                header->addStretch(1);
                auto *value = new QLabel;
                value->setObjectName(QStringLiteral("gradientExposure"));
                value->setFont(theme::monoFont(10));
                QPalette pal = value->palette();
                pal.setColor(QPalette::WindowText, theme::faintTextColor());
                value->setPalette(pal);
                header->addWidget(value);
                QAbstractButton *cross = crossButton(QStringLiteral("Delete this gradient."));
                connect(cross, &QAbstractButton::clicked, this, [this, id] { document.removeGradient(id); });
                header->addWidget(cross);
                row->rowLayout()->addLayout(header);

                ParamSlider *exposure = nullptr;
                ParamSlider *feather = nullptr;
                QCheckBox *invert = nullptr;
                if (isSelected) {
                    exposure =
                        new ParamSlider(QStringLiteral("Exposure"), -4, 4, 0, 2, QStringLiteral(" EV"));
                    exposure->setTip(QStringLiteral(
                        "Exposure on the covered side, like the Exposure slider: positive gives the film "
                        "more "
                        "light, negative less. Where gradients overlap, their exposures add."));
                    connect(exposure, &ParamSlider::valueChanged, this, [editGradient, id](double v) {
                        editGradient(id, [v](ExposureGradient &x) { x.exposureEV = v; });
                    });
                    row->rowLayout()->addWidget(exposure);
                    if (g.shape && *g.shape == 1) {
                        feather = new ParamSlider(QStringLiteral("Feather"), 0, 1, 0.5, 2, QString());
                        feather->setTip(QStringLiteral(
                            "How gradually the compensation fades: full inside the oval shrunk by this share "
                            "of "
                            "its size (the solid line), none outside the oval (the dashed one). 0 is a hard "
                            "edge."));
                        connect(feather, &ParamSlider::valueChanged, this, [editGradient, id](double v) {
                            editGradient(id, [v](ExposureGradient &x) { x.feather = v; });
                        });
                        row->rowLayout()->addWidget(feather);
                        invert = new QCheckBox(QStringLiteral("Invert"));
                        invert->setFont(theme::smallFont());
                        invert->setToolTip(
                            QStringLiteral("The compensation outside the oval instead of inside it."));
                        // Unchecked, the value is taken away rather than stored as false.
                        connect(invert, &QCheckBox::toggled, this, [editGradient, id](bool checked) {
                            editGradient(id, [checked](ExposureGradient &x) {
                                if (checked)
                                    x.inverted = true;
                                else
                                    x.inverted.reset();
                            });
                        });
                        row->rowLayout()->addWidget(invert);
                    }
                }
                rowsLayout->addWidget(row);
                row->show();
                state->rowRefreshers.push_back(
                    [this, id, row = QPointer<QWidget>(row), on, value, exposure, feather, invert] {
                        if (!row)
                            return;
                        for (const ExposureGradient &x : document.currentLook().recipe.exposureGradients) {
                            if (x.id != id)
                                continue;
                            {
                                const QSignalBlocker block(on);
                                on->setChecked(x.enabled);
                            }
                            const QString text = gradientExposureText(x.exposureEV);
                            if (value->text() != text) {
                                value->setText(text);
                                row->layout()->invalidate();
                                row->layout()->activate();
                            }
                            if (exposure)
                                exposure->setValue(x.exposureEV);
                            if (feather)
                                feather->setValue(x.feather.value_or(0.5));
                            if (invert) {
                                const QSignalBlocker block(invert);
                                invert->setChecked(x.inverted.value_or(false));
                            }
                        }
                    });
            }
        }
        for (const auto &f : state->rowRefreshers)
            f();
    });
}
