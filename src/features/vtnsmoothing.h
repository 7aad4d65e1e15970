#pragma once

// Tracking smoothness: the level 1..7 the user picks and the "ttsmooth"
// factor the controller keeps. Level 0 means no level (a factor of 600 or
// more, or no smoothing at all).
namespace VTNSmoothing {

int levelToFactor(int level);
int factorToLevel(int factor);

} // namespace VTNSmoothing
