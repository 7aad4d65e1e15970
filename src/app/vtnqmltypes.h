#pragma once

// Registers the program's QML types under the module "vortane" 2.0 and the
// value types the documents exchange with them.
namespace VTNQmlTypes {
void registerAll();
}
