/*
 * Turns watch-script text into timed steps and builds the demo script. Steps are split on
 * semicolons, with empty pieces dropped. Each step is normalized for whitespace and must be
 * exactly three words. The first bad step stops parsing and sets the error that Result::isValid
 * reads.
 */
#include "vtnwatchscript.h"

#include <QStringList>

VTNWatchScript::Result VTNWatchScript::parse(const QString& script, int controllers)
{
    Result result;
    const QStringList steps = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& text : steps) {
        // simplified() trims and collapses whitespace, so "  1000   dfu 1 " gives three words. A
        // step made only of spaces becomes one empty word and is skipped.
        const QStringList words = text.simplified().split(QLatin1Char(' '));
        if (words.size() == 1 && words.first().isEmpty())
            continue;
        VTNWatchStep step;
        bool delayOk = false;
        bool indexOk = false;
        if (words.size() == 3) {
            step.delayMs = words.at(0).toInt(&delayOk);
            // N counts from 1 in the text, so "1" becomes index 0.
            step.controller = words.at(2).toInt(&indexOk) - 1;
        }
        static const QStringList actions{QStringLiteral("dfu"), QStringLiteral("hid"), QStringLiteral("unplug"),
                                         QStringLiteral("plug")};
        // An action's position in this list is its VTNWatchStep::Action value, so the list order
        // must match the enum.
        const int action = words.size() == 3 ? actions.indexOf(words.at(1)) : -1;
        if (!delayOk || step.delayMs < 0 || step.delayMs > kMaxDelayMs || action < 0 || !indexOk) {
            result.error =
                QStringLiteral("\"%1\" is not DELAY ACTION N (DELAY: 0 to %2 ms; ACTION: dfu, hid, unplug, plug)")
                    .arg(text.trimmed())
                    .arg(kMaxDelayMs);
            return result;
        }
        // "500 plug 0" gives index -1 and fails here, as does any N above the number of
        // controllers.
        if (step.controller < 0 || step.controller >= controllers) {
            result.error = QStringLiteral("\"%1\": there is no controller %2").arg(text.trimmed()).arg(step.controller + 1);
            return result;
        }
        step.action = VTNWatchStep::Action(action);
        result.steps.append(step);
    }
    // A script of only separators or spaces, such as ";;", ends here with no steps.
    if (result.steps.isEmpty())
        result.error = QStringLiteral("the script has no steps");
    return result;
}

QString VTNWatchScript::demo(int controllers)
{
    // With 3 controllers the last two steps read "3000 unplug 3; 1500 plug 3".
    return QStringLiteral("1000 dfu 1; 3000 hid 1; 3000 unplug %1; 1500 plug %1").arg(controllers);
}
