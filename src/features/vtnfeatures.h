#pragma once

// Fills the property protocol's feature factory with the feature families of
// this library. Front ends call it once at start-up; calling it again is
// harmless.
namespace VTNFeatures {
void registerAll();
}
