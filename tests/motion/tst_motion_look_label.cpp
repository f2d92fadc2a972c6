// Labels of the video editor's history steps.

#include "motion/MotionLookLabel.h"

#include <QTest>

// Checks the text that names the difference between two looks: a single changed part gives its own
// name, while no change or several give "Changes".
class TestMotionLookLabel : public QObject {
    Q_OBJECT

private slots:
    void labels()
    {
        const MotionLook before;
        QCOMPARE(motionLookChangeLabel(before, before, false), std::string("Changes"));

        MotionLook after = before;
        after.recipe.brightness = 3; // always in photographic words
        QCOMPARE(motionLookChangeLabel(before, after, false), std::string("Brightness"));
        // Brightness still differs too, so two changes now meet and the label turns general.
        after.recipe.couplersAmount = 0.5;
        QCOMPARE(motionLookChangeLabel(before, after, false), std::string("Changes"));

        after = before;
        after.recipe.couplersAmount = 0.5;
        // With the last argument true, a change of couplersAmount alone reads as "Edge Effects".
        QCOMPARE(motionLookChangeLabel(before, after, true), std::string("Edge Effects"));

        after = before;
        after.effects.glow.enabled = true;
        QCOMPARE(motionLookChangeLabel(before, after, false), std::string("Effects"));

        for (int field = 0; field < 3; ++field) {
            // Starting again from the unchanged look keeps the fields apart; otherwise the second
            // pass would hold two changes.
            after = before;
            if (field == 0)
                after.levels = 1;
            else if (field == 1)
                after.matrix = 2;
            else
                after.format = 0; // set, though to 0, differs from unset
            QCOMPARE(motionLookChangeLabel(before, after, false), std::string("Log Input"));
        }
    }
};

QTEST_GUILESS_MAIN(TestMotionLookLabel)
#include "tst_motion_look_label.moc"
