// Registers the texcodec_assets functions of the compiled module.
#pragma once

#include <pybind11/pybind11.h>

void AddAssetFunctions(pybind11::module_& m);
