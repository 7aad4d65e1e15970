/*
 * Converts between the smoothing level and the controller's factor. factorToLevel's bands follow
 * the factor, not the level, so level 3's 400 and level 2's 450 lie above level 7's 250. Each
 * level 1..7 survives a round trip.
 */
#include "vtnsmoothing.h"

int VTNSmoothing::levelToFactor(int level)
{
    switch (level) {
    case 1:
        return 30;
    case 2:
        return 450;
    case 3:
        return 400;
    case 4:
        return 100;
    case 5:
        return 150;
    case 6:
        return 200;
    case 7:
        return 250;
    default:
        return 100;
    }
}

int VTNSmoothing::factorToLevel(int factor)
{
    if (factor <= 64)
        return 1;
    if (factor < 125)
        return 4;
    if (factor < 175)
        return 5;
    if (factor < 225)
        return 6;
    if (factor < 400)
        return 7;
    if (factor < 425)
        return 3;
    if (factor < 600)
        return 2;
    return 0;
}
